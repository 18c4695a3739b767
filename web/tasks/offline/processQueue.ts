import { isLocalGuestSession, useAuthStore } from '../../lib/account/authStore';
import { api } from '../../lib/api/client';
import { errorMessage } from '../../lib/api/errors';
import { probeDelay, useReachability } from '../../lib/api/reachability';
import { listenNative, nativeShell } from '../../lib/native';
import { useDesktopStore, type PendingOperation } from '../desktopStore';
import type { Task } from '../model/types';
import { useTaskStore } from '../taskStore';
import { isNetworkFailure } from './networkFailure';
import { describeOperation, isFinalRefusal, refusalMessage } from './refusals';

export const MAX_REPLAYS = 3;
const QUEUE_LOCK = 'corvane-offline-queue';
const REPLAY_DELAY_MS = 500;
const RELOAD_DELAY_MS = 300;
const DESKTOP_STORE_KEY = 'corvane-desktop-store';
/** Tells every window which offline change the service refused. */
export const REFUSED_EVENT = 'offline:refused';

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

function tellRefused(message: string): void {
  useTaskStore.setState({ refusedChanges: message });
  nativeShell()?.emit(REFUSED_EVENT, { message }).catch(() => undefined);
}

// A refused operation leaves the queue, and so do those naming a record it would have made:
// they can never land. Answers what to tell the user.
function drop(operation: PendingOperation, error: unknown): string {
  const desktop = useDesktopStore.getState();
  const dependants = operation.localId ? desktop.pendingOperations.filter((op) => op !== operation && refersTo(op, new Set([operation.localId!]))) : [];
  for (const op of [operation, ...dependants]) desktop.removePendingOperation(op.id);
  return refusalMessage(describeOperation(operation, useTaskStore.getState().tasks), errorMessage(error) || '请求失败');
}

// The window's copy takes the service's id at once, so later operations and messages find it.
function renameLocalRecord(localId: string, serviceId: string): void {
  const rename = (id: string | null) => (id === localId ? serviceId : id);
  const names = (t: Task) => t.id === localId || t.parentId === localId || t.listId === localId;
  useTaskStore.setState(({ tasks, lists }) => ({
    tasks: tasks.map((t) => (names(t) ? { ...t, id: rename(t.id)!, parentId: rename(t.parentId), listId: rename(t.listId) } : t)),
    lists: lists.map((l) => (l.id === localId ? { ...l, id: serviceId } : l)),
  }));
}

let replaying = false;

// A guest started while the service was away holds placeholder tokens the service refuses; it
// becomes the service's guest of this device again (the same account) before anything is sent.
async function rejoinServiceGuest(): Promise<'unchanged' | 'rejoined' | 'still-local'> {
  if (!(await isLocalGuestSession())) return 'unchanged';
  await useAuthStore.getState().guestLogin();
  return (await isLocalGuestSession()) ? 'still-local' : 'rejoined';
}

async function replay(): Promise<ReplayResult> {
  // Another window may have replayed or queued meanwhile: start from what is stored, not from this copy.
  await useDesktopStore.persist.rehydrate();
  const queue = useDesktopStore.getState().pendingOperations.map((op) => op.id);
  const result: ReplayResult = { success: 0, failed: 0 };
  const session = await rejoinServiceGuest();
  if (session === 'still-local') return result;
  if (queue.length === 0) {
    if (session === 'rejoined') await useTaskStore.getState().loadFromApi().catch(() => undefined);
    return result;
  }
  replaying = true;
  const refusals: string[] = [];
  try {
    // Records made offline whose creation has not reached the service: operations naming them wait.
    const unsent = new Set<string>();
    for (const id of queue) {
      const desktop = useDesktopStore.getState();
      // Read afresh: an earlier creation in this run may have rewritten it to the service's id.
      const operation = desktop.pendingOperations.find((op) => op.id === id);
      if (!operation) continue;
      if (operation.retryCount >= MAX_REPLAYS) {
        // Left by an older version, which kept spent operations for good.
        refusals.push(drop(operation, new Error('多次重试失败')));
        continue;
      }
      if (refersTo(operation, unsent)) {
        if (operation.localId) unsent.add(operation.localId);
        continue;
      }
      try {
        const answer = await api.request<{ id?: unknown } | null>(operation.method, operation.path, operation.body, {
          headers: { 'Idempotency-Key': operation.id },
        });
        if (operation.localId && typeof answer?.id === 'string') {
          desktop.replaceLocalId(operation.localId, answer.id);
          renameLocalRecord(operation.localId, answer.id);
        }
        useDesktopStore.getState().removePendingOperation(operation.id);
        result.success += 1;
      } catch (error) {
        result.failed += 1;
        // The connection dropped again: the service said nothing about this operation, so it
        // keeps its tries and the rest wait for the next reconnection with it.
        if (isNetworkFailure(error)) break;
        if (isFinalRefusal(error) || operation.retryCount + 1 >= MAX_REPLAYS) {
          refusals.push(drop(operation, error));
        } else {
          useDesktopStore.getState().incrementRetry(operation.id);
          if (operation.localId) unsent.add(operation.localId);
        }
      }
    }
  } finally {
    replaying = false;
  }
  // The service's state again: what landed, and without what it refused.
  if (result.success > 0 || refusals.length > 0) {
    await useTaskStore
      .getState()
      .loadFromApi()
      .catch((error) => console.error('[offlineQueue] loadFromApi refresh failed:', error));
  }
  if (refusals.length > 0) tellRefused(refusals.join('；'));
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

const ids = (operations: readonly PendingOperation[]) => new Set(operations.map((op) => op.id));

/**
 * Keeps `isOffline` in step with the network and the service, probes a service that stopped
 * answering (1 s, doubling to 60 s), replays the queue as soon as it answers again, and keeps this
 * window's tasks showing every pending change, whichever window made it.
 */
export function startOfflineSync(): () => void {
  const timers: number[] = [];
  let probeTimer: number | undefined;
  let probeAttempt = 0;
  let reloadTimer: number | undefined;

  const replaySoon = () => {
    timers.push(
      window.setTimeout(() => {
        processQueue().catch((error) => console.error('[desktopStore] processQueue failed:', error));
      }, REPLAY_DELAY_MS),
    );
  };

  const probe = () => {
    window.clearTimeout(probeTimer);
    probeTimer = undefined;
    if (!navigator.onLine || useReachability.getState().serviceReachable) {
      probeAttempt = 0;
      return;
    }
    probeTimer = window.setTimeout(async () => {
      probeAttempt += 1;
      // The client reports the outcome; an answer of any kind means the service is back.
      await api.get('/health', { skipAuth: true }).catch(() => undefined);
      if (!useReachability.getState().serviceReachable) probe();
    }, probeDelay(probeAttempt));
  };

  const apply = () => {
    const { isOffline: wasOffline, setOffline } = useDesktopStore.getState();
    const offline = !navigator.onLine || !useReachability.getState().serviceReachable;
    setOffline(offline);
    if (wasOffline && !offline) replaySoon();
    // Starts probing an unreachable service once; anything else stops and resets it.
    if (probeTimer === undefined || !offline) probe();
  };

  const reloadSoon = () => {
    window.clearTimeout(reloadTimer);
    reloadTimer = window.setTimeout(() => {
      if (replaying) return; // the replay loads once it is done
      useTaskStore
        .getState()
        .loadFromApi()
        .catch((error) => console.error('[offlineQueue] loadFromApi after replay failed:', error));
    }, RELOAD_DELAY_MS);
  };

  const onStorage = (event: StorageEvent) => {
    if (event.key === DESKTOP_STORE_KEY) void useDesktopStore.persist.rehydrate();
  };

  apply();
  // Operations left from an earlier session would otherwise wait for the next disconnection.
  if (navigator.onLine && useDesktopStore.getState().pendingOperations.length > 0) replaySoon();
  const unsubscribers = [
    useReachability.subscribe(apply),
    useDesktopStore.subscribe(({ pendingOperations }, previous) => {
      if (pendingOperations === previous.pendingOperations) return;
      const now = ids(pendingOperations);
      // Gone from the queue: landed on the service, or refused and rolled back.
      if ([...ids(previous.pendingOperations)].some((id) => !now.has(id))) reloadSoon();
      else useTaskStore.getState().showPendingOperations();
    }),
    listenNative(REFUSED_EVENT, (payload) => {
      const message = (payload as { message?: unknown } | null)?.message;
      if (typeof message === 'string') useTaskStore.setState({ refusedChanges: message });
    }),
  ];
  window.addEventListener('online', apply);
  window.addEventListener('offline', apply);
  window.addEventListener('storage', onStorage);
  return () => {
    timers.forEach((timer) => window.clearTimeout(timer));
    window.clearTimeout(probeTimer);
    window.clearTimeout(reloadTimer);
    unsubscribers.forEach((unsubscribe) => unsubscribe());
    window.removeEventListener('online', apply);
    window.removeEventListener('offline', apply);
    window.removeEventListener('storage', onStorage);
  };
}
