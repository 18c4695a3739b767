import { isLocalGuestSession, useAuthStore } from '../account/authStore';
import { api } from '../api/client';
import { errorMessage, isNetworkError } from '../api/errors';
import { nativeShell } from '../native';
import { describeOperation, isFinalRefusal, refusalMessage } from './describe';
import { landedRecord } from './landed';
import { createdId, refersTo, renamed, requestOf } from './operations';
import { useOfflineQueue } from './queue';
import type { QueuedOperation } from './queuedOperation';
import { taskStore } from './taskStoreLink';

export const MAX_REPLAYS = 3;
const QUEUE_LOCK = 'corvane-offline-queue';
/** Tells every window which offline change the service refused. */
export const REFUSED_EVENT = 'offline:refused';

export interface ReplayResult {
  success: number;
  failed: number;
}

/** What became of one queued operation in a replay. */
export type Outcome =
  | { kind: 'sent'; answer: unknown }
  | { kind: 'queued' }
  | { kind: 'refused'; error: unknown };

const queue = () => useOfflineQueue.getState();

export function tellRefused(message: string): void {
  taskStore().tellRefused(message);
  nativeShell()?.emit(REFUSED_EVENT, { message }).catch(() => undefined);
}

// A refused operation leaves the queue, and so do those naming a record it would have made:
// they can never land.
async function drop(entry: QueuedOperation): Promise<void> {
  const made = createdId(entry.operation);
  const dependants = made ? queue().operations.filter((op) => op !== entry && refersTo(op.operation, new Set([made]))) : [];
  await queue().apply({ remove: [entry.id, ...dependants.map((op) => op.id)] });
}

// The service's id replaces the local one in every later operation, in the same commit that
// removes the creation: a crash in between can neither send the creation twice nor lose the name.
async function landed(entry: QueuedOperation, answer: unknown): Promise<void> {
  const made = createdId(entry.operation);
  const serviceId = (answer as { id?: unknown } | null)?.id;
  if (!made || typeof serviceId !== 'string') return queue().apply({ remove: [entry.id] });
  const names = new Set([made]);
  const update = queue()
    .operations.filter((op) => op.id !== entry.id && refersTo(op.operation, names))
    .map((op) => ({ ...op, operation: renamed(op.operation, made, serviceId) }));
  await queue().apply({ remove: [entry.id], update, records: landedRecord(made, serviceId) });
  taskStore().renameLocalRecord(made, serviceId);
}

// A guest started while the service was away holds placeholder tokens the service refuses; it
// becomes the service's guest of this device again (the same account) before anything is sent.
async function rejoinServiceGuest(): Promise<'unchanged' | 'rejoined' | 'still-local'> {
  if (!(await isLocalGuestSession())) return 'unchanged';
  await useAuthStore.getState().guestLogin();
  return (await isLocalGuestSession()) ? 'still-local' : 'rejoined';
}

let replaying = false;
export const isReplaying = () => replaying;

// Operations a caller in this window waits for: their refusal is the caller's to report, not the
// banner's, and they leave the queue at once. Any replay may send them, so outcomes are kept
// until their caller takes them.
const awaited = new Set<string>();
const outcomes = new Map<string, Outcome>();
const settle = (id: string, outcome: Outcome) => {
  if (awaited.has(id)) outcomes.set(id, outcome);
};

/** Sends the queue oldest first, one at a time. */
async function replay(): Promise<ReplayResult> {
  const result: ReplayResult = { success: 0, failed: 0 };
  // Another window may have sent or queued meanwhile: start from what is stored.
  await queue().reload();
  const session = await rejoinServiceGuest();
  if (session === 'still-local') return result;
  const ids = queue().operations.map((op) => op.id);
  if (ids.length === 0) {
    if (session === 'rejoined') await taskStore().reload().catch(() => undefined);
    return result;
  }
  replaying = true;
  const refusals: string[] = [];
  let landedOthers = false;
  try {
    // Records made offline whose creation has not reached the service: operations naming them wait.
    const unsent = new Set<string>();
    for (const id of ids) {
      // Read afresh: an earlier creation in this run may have renamed what it names.
      const entry = queue().operations.find((op) => op.id === id);
      if (!entry) continue;
      const made = createdId(entry.operation);
      if (entry.retryCount >= MAX_REPLAYS) {
        refusals.push(refusalMessage(describeOperation(entry.operation, taskStore().state().tasks), '多次重试失败'));
        await drop(entry);
        continue;
      }
      if (refersTo(entry.operation, unsent)) {
        if (made) unsent.add(made);
        settle(id, { kind: 'queued' });
        continue;
      }
      const { method, path, body } = requestOf(entry.operation);
      try {
        const answer = await api.request<unknown>(method, path, body, { headers: { 'Idempotency-Key': entry.id } });
        await landed(entry, answer);
        settle(id, { kind: 'sent', answer });
        result.success += 1;
        if (!awaited.has(id)) landedOthers = true;
      } catch (error) {
        result.failed += 1;
        // The service said nothing about this operation: it keeps its tries, and the rest wait
        // for the next reconnection with it.
        if (isNetworkError(error)) {
          settle(id, { kind: 'queued' });
          break;
        }
        if (awaited.has(id) || isFinalRefusal(error) || entry.retryCount + 1 >= MAX_REPLAYS) {
          if (!awaited.has(id)) refusals.push(refusalMessage(describeOperation(entry.operation, taskStore().state().tasks), errorMessage(error) || '请求失败'));
          await drop(entry);
          settle(id, { kind: 'refused', error });
        } else {
          await queue().apply({ update: [{ ...entry, retryCount: entry.retryCount + 1 }] });
          if (made) unsent.add(made);
          settle(id, { kind: 'queued' });
        }
      }
    }
  } finally {
    replaying = false;
  }
  // The service's state again: what landed, and without what it refused.
  if (landedOthers || refusals.length > 0) {
    await taskStore()
      .reload()
      .catch((error) => console.error('[offlineQueue] loadFromApi refresh failed:', error));
  }
  if (refusals.length > 0) tellRefused(refusals.join('；'));
  return result;
}

let inWindow: Promise<unknown> = Promise.resolve();

// One replay at a time across all windows of the origin (a Web Lock); each operation carries its
// id as `Idempotency-Key`, so it reaches the service once even when a replay was cut off.
function exclusively<T>(run: () => Promise<T>): Promise<T> {
  if (typeof navigator !== 'undefined' && navigator.locks) return navigator.locks.request(QUEUE_LOCK, run) as Promise<T>;
  const done = inWindow.then(run, run);
  inWindow = done.catch(() => undefined);
  return done;
}

/** Replays the queued operations oldest first, one at a time. */
export function processQueue(): Promise<ReplayResult> {
  return exclusively(replay);
}

/**
 * Sends the queue through the operation `id`, which the caller has just kept, and answers what
 * became of it: queued when the service cannot be reached (or another window sent it).
 */
export async function sendThrough(id: string): Promise<Outcome> {
  // Known to be away: no need to wait for a connection to fail; the reconnection sends it.
  if (queue().isOffline) return { kind: 'queued' };
  awaited.add(id);
  try {
    return await exclusively(async () => {
      if (!outcomes.has(id)) await replay();
      return outcomes.get(id) ?? { kind: 'queued' };
    });
  } finally {
    awaited.delete(id);
    outcomes.delete(id);
  }
}
