import { create } from 'zustand';
import { clientState } from '../clientState/clientState';
import type { QueueEntry } from '../clientState/backend';
import type { TaskOperation } from './operations';
import { queueOperation, readQueuedOperation, type QueuedOperation } from './queuedOperation';

// This window's view of the shared offline queue. The shell's store is the truth: every change is
// committed there first, and the view follows it (also for changes other windows make).

interface OfflineQueueState {
  operations: QueuedOperation[];
  isOffline: boolean;
  setOffline(isOffline: boolean): void;
  /** Keeps the operation; resolves once it is committed. */
  append(operation: TaskOperation): Promise<QueuedOperation>;
  /** Removes and replaces entries, and puts `records`, in one commit. */
  apply(change: { remove?: string[]; update?: QueuedOperation[]; records?: Record<string, unknown> }): Promise<void>;
  /** Reads the queue back from the store. */
  reload(): Promise<void>;
  /** The view of stored entries, known kinds only. */
  show(entries: readonly QueueEntry[]): void;
}

const known = (entries: readonly QueueEntry[]) =>
  entries.map(readQueuedOperation).filter((entry): entry is QueuedOperation => entry !== null);

export const useOfflineQueue = create<OfflineQueueState>()((set, get) => ({
  operations: [],
  isOffline: false,
  setOffline: (isOffline) => {
    if (get().isOffline !== isOffline) set({ isOffline });
  },
  append: async (operation) => {
    const entry = queueOperation(operation);
    await clientState().append(entry);
    set(({ operations }) => ({ operations: operations.some((op) => op.id === entry.id) ? operations : [...operations, entry] }));
    return entry;
  },
  apply: async ({ remove = [], update = [], records }) => {
    await clientState().apply({ remove, update, records });
    const gone = new Set(remove);
    const replaced = new Map(update.map((entry) => [entry.id, entry]));
    set(({ operations }) => ({
      operations: operations.filter((op) => !gone.has(op.id)).map((op) => replaced.get(op.id) ?? op),
    }));
  },
  reload: async () => {
    const { queue } = await clientState().load();
    get().show(queue);
  },
  show: (entries) => {
    const operations = known(entries);
    const current = get().operations;
    // The same entries keep the view still (every window hears every commit); an entry changes in
    // place by a retry or by a rename, which only its operation shows.
    const same =
      operations.length === current.length &&
      operations.every((op, i) => op.id === current[i].id && op.retryCount === current[i].retryCount && JSON.stringify(op.operation) === JSON.stringify(current[i].operation));
    if (!same) set({ operations });
  },
}));
