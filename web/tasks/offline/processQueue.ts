import { api } from '../../lib/api/client';
import { useDesktopStore, type PendingOperation } from '../desktopStore';
import { useTaskStore } from '../taskStore';
import { isNetworkFailure } from './networkFailure';

export const MAX_REPLAYS = 3;
const QUEUE_LOCK = 'corvane-offline-queue';
const REPLAY_DELAY_MS = 500;
const DESKTOP_STORE_KEY = 'corvane-desktop-store';

export interface ReplayResult {
  success: number;
  failed: number;
}

function refersTo(operation: PendingOperation, localIds: ReadonlySet<string>): boolean {
  if (localIds.size === 0) return false;
  const text = operation.path + (operation.body === undefined ? '' : JSON.stringify(operation.body));
  for (const id of localIds) if (text.includes(id)) return true;
  return false;
}

async function replay(): Promise<ReplayResult> {
  // Another window may have replayed or queued meanwhile: start from what is stored, not from this copy.
  await useDesktopStore.persist.rehydrate();
  const queue = useDesktopStore.getState().pendingOperations.map((op) => op.id);
  const result: ReplayResult = { success: 0, failed: 0 };
  if (queue.length === 0) return result;
  // Records made offline whose creation has not reached the service: operations naming them wait.
  const unsent = new Set<string>();
  for (const id of queue) {
    const desktop = useDesktopStore.getState();
    // Read afresh: an earlier creation in this run may have rewritten it to the service's id.
    const operation = desktop.pendingOperations.find((op) => op.id === id);
    if (!operation) continue;
    if (operation.retryCount >= MAX_REPLAYS || refersTo(operation, unsent)) {
      if (operation.localId) unsent.add(operation.localId);
      continue;
    }
    try {
      const answer = await api.request<{ id?: unknown } | null>(operation.method, operation.path, operation.body, {
        headers: { 'Idempotency-Key': operation.id },
      });
      if (operation.localId && typeof answer?.id === 'string') desktop.replaceLocalId(operation.localId, answer.id);
      useDesktopStore.getState().removePendingOperation(operation.id);
      result.success += 1;
    } catch (error) {
      result.failed += 1;
      // The connection dropped again: the service said nothing about this operation, so it
      // keeps its tries and the rest wait for the next reconnection with it.
      if (isNetworkFailure(error)) break;
      useDesktopStore.getState().incrementRetry(operation.id);
      if (operation.localId) unsent.add(operation.localId);
    }
  }
  if (result.success > 0) {
    await useTaskStore
      .getState()
      .loadFromApi()
      .catch((error) => console.error('[offlineQueue] loadFromApi refresh failed:', error));
  }
  return result;
}

let inWindow: Promise<unknown> = Promise.resolve();

/**
 * Replays the pending operations oldest first, one at a time. One replay runs at a time across all
 * windows of the origin (a Web Lock), and each operation carries its id as `Idempotency-Key`, so an
 * operation reaches the service once even when a replay was cut off after sending.
 */
export function processQueue(): Promise<ReplayResult> {
  if (typeof navigator !== 'undefined' && navigator.locks) return navigator.locks.request(QUEUE_LOCK, () => replay()) as unknown as Promise<ReplayResult>;
  const run = inWindow.then(replay, replay);
  inWindow = run.catch(() => undefined);
  return run;
}

function replaySoon(): number {
  return window.setTimeout(() => {
    processQueue().catch((error) => console.error('[desktopStore] processQueue failed:', error));
  }, REPLAY_DELAY_MS);
}

/** Keeps `isOffline` in step with the platform and replays the queue when the connection returns. */
export function startOfflineSync(): () => void {
  const timers: number[] = [];
  const apply = () => {
    const { isOffline: wasOffline, setOffline } = useDesktopStore.getState();
    const offline = !navigator.onLine;
    setOffline(offline);
    if (wasOffline && !offline) timers.push(replaySoon());
  };
  const onStorage = (event: StorageEvent) => {
    if (event.key === DESKTOP_STORE_KEY) void useDesktopStore.persist.rehydrate();
  };
  apply();
  // Operations left from an earlier session would otherwise wait for the next disconnection.
  if (navigator.onLine && useDesktopStore.getState().pendingOperations.length > 0) timers.push(replaySoon());
  window.addEventListener('online', apply);
  window.addEventListener('offline', apply);
  window.addEventListener('storage', onStorage);
  return () => {
    timers.forEach((timer) => window.clearTimeout(timer));
    window.removeEventListener('online', apply);
    window.removeEventListener('offline', apply);
    window.removeEventListener('storage', onStorage);
  };
}
