import { isPlainObject } from '../persistedStore';
import type { CorvaneNative } from '../native';

// What must survive a crash (the offline queue, the device id, the signed-in user, the pins) is
// kept by the desktop shell in its own database, committed before a call resolves. Every window
// reaches the same store, so records are written one by one, never as one shared whole value.

export interface QueueEntry {
  id: string;
  [field: string]: unknown;
}

export interface ClientStateSnapshot {
  records: Record<string, unknown>;
  queue: QueueEntry[];
}

export interface ClientStateChange {
  keys: string[];
  queue: boolean;
}

export interface QueueChange {
  remove?: string[];
  update?: QueueEntry[];
  /** Records put in the same commit; a null value removes the record. */
  records?: Record<string, unknown>;
}

export interface ClientStateBackend {
  load(): Promise<ClientStateSnapshot>;
  /** A null value removes the record. */
  put(key: string, value: unknown): Promise<void>;
  /** Sets only when the stored value equals `expected` (null: absent); answers the value afterwards. */
  compareAndSet(key: string, expected: unknown, value: unknown): Promise<{ ok: boolean; value: unknown }>;
  /** An id already queued appends nothing and answers false. */
  append(entry: QueueEntry): Promise<boolean>;
  /** Removals, replacements and records in one transaction. */
  apply(change: QueueChange): Promise<void>;
  /** Changes made by any window, this one included. */
  subscribe(handler: (change: ClientStateChange) => void): () => void;
}

export const CHANGED_EVENT = 'client-state:changed';

function asSnapshot(value: unknown): ClientStateSnapshot {
  const records = isPlainObject(value) && isPlainObject(value.records) ? value.records : {};
  const queue = isPlainObject(value) && Array.isArray(value.queue) ? value.queue : [];
  return { records, queue: queue.filter((entry): entry is QueueEntry => isPlainObject(entry) && typeof entry.id === 'string') };
}

/** The shell's store, through its commands. */
export function nativeClientState(shell: Pick<CorvaneNative, 'invoke' | 'listen'>): ClientStateBackend {
  return {
    load: async () => asSnapshot(await shell.invoke('state_load', {})),
    put: async (key, value) => {
      await shell.invoke('state_put', { key, value: value ?? null });
    },
    compareAndSet: async (key, expected, value) => {
      const answer = await shell.invoke('state_cas', { key, expected: expected ?? null, value: value ?? null });
      return isPlainObject(answer) ? { ok: answer.ok === true, value: answer.value ?? null } : { ok: false, value: null };
    },
    append: async (entry) => {
      const answer = await shell.invoke('queue_append', { entry });
      return isPlainObject(answer) && answer.appended === true;
    },
    apply: async ({ remove = [], update = [], records = {} }) => {
      if (remove.length === 0 && update.length === 0 && Object.keys(records).length === 0) return;
      await shell.invoke('queue_apply', { remove, update, records });
    },
    subscribe: (handler) =>
      shell.listen(CHANGED_EVENT, (payload) => {
        const keys = isPlainObject(payload) && Array.isArray(payload.keys) ? payload.keys.filter((k) => typeof k === 'string') : [];
        handler({ keys, queue: isPlainObject(payload) && payload.queue === true });
      }),
  };
}

function withRecords(records: Record<string, unknown>, puts: Record<string, unknown>): Record<string, unknown> {
  const next = { ...records };
  for (const [key, value] of Object.entries(puts)) {
    if (value === null || value === undefined) delete next[key];
    else next[key] = value;
  }
  return next;
}

const canonical = (value: unknown): string => JSON.stringify(sortKeys(value ?? null));

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (!isPlainObject(value)) return value;
  return Object.fromEntries(
    Object.keys(value)
      .sort()
      .map((key) => [key, sortKeys(value[key])]),
  );
}

/**
 * Outside the shell (a plain browser, tests): the same operations over one local-storage value.
 * Windows of a browser see each other's writes through the storage event.
 */
export function localClientState(storageKey = 'corvane-client-state', storage: () => Storage | null = defaultStorage): ClientStateBackend {
  const handlers = new Set<(change: ClientStateChange) => void>();
  let memory: ClientStateSnapshot = { records: {}, queue: [] };

  const read = (): ClientStateSnapshot => {
    const store = storage();
    if (!store) return memory;
    try {
      const text = store.getItem(storageKey);
      return text ? asSnapshot(JSON.parse(text)) : { records: {}, queue: [] };
    } catch {
      return { records: {}, queue: [] };
    }
  };
  const write = (snapshot: ClientStateSnapshot, change: ClientStateChange) => {
    memory = snapshot;
    try {
      storage()?.setItem(storageKey, JSON.stringify(snapshot));
    } catch (error) {
      console.error('[clientState] writing local storage failed:', error);
    }
    handlers.forEach((handler) => handler(change));
  };

  if (typeof window !== 'undefined') {
    window.addEventListener('storage', (event) => {
      if (event.key === storageKey) handlers.forEach((handler) => handler({ keys: [], queue: true }));
    });
  }

  return {
    load: async () => read(),
    put: async (key, value) => {
      const { records, queue } = read();
      write({ records: withRecords(records, { [key]: value }), queue }, { keys: [key], queue: false });
    },
    compareAndSet: async (key, expected, value) => {
      const { records, queue } = read();
      const current = Object.hasOwn(records, key) ? records[key] : null;
      if (canonical(current) !== canonical(expected)) return { ok: false, value: current };
      write({ records: withRecords(records, { [key]: value }), queue }, { keys: [key], queue: false });
      return { ok: true, value: value ?? null };
    },
    append: async (entry) => {
      const { records, queue } = read();
      if (queue.some((queued) => queued.id === entry.id)) return false;
      write({ records, queue: [...queue, entry] }, { keys: [], queue: true });
      return true;
    },
    apply: async ({ remove = [], update = [], records: puts = {} }) => {
      const { records, queue } = read();
      const gone = new Set(remove);
      const replaced = new Map(update.map((entry) => [entry.id, entry]));
      const next = queue.filter((entry) => !gone.has(entry.id)).map((entry) => replaced.get(entry.id) ?? entry);
      const queueChanged = next.length !== queue.length || update.length > 0;
      const keys = Object.keys(puts).filter((key) => canonical(records[key]) !== canonical(puts[key]));
      if (!queueChanged && keys.length === 0) return;
      write({ records: withRecords(records, puts), queue: next }, { keys, queue: queueChanged });
    },
    subscribe: (handler) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
}

function defaultStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
