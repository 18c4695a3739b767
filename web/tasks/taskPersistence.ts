import type { PersistOptions, PersistStorage, StorageValue } from 'zustand/middleware';
import { isPlainObject } from '../lib/persistedStore';
import type { Importance, Task, TaskList } from '../lib/tasks/types';
import { useDesktopStore } from './desktopStore';

export const TASK_STORE_KEY = 'corvane-task-store';
const ENVELOPE_VERSION = 0;
const QUOTA_ERRORS = ['QuotaExceededError', 'NS_ERROR_DOM_QUOTA_REACHED'];

// The snapshot only lets a window start before the service answers; memory holds every task and
// the service has them all (and the offline queue, in the shell's store, what it does not have
// yet). A large account would outgrow the origin's storage and cost a long write on every change.
export const MAX_STORED_TASKS = 2000;
export const MAX_STORED_TRASH = 200;
const RECENTLY_DONE_MS = 7 * 24 * 60 * 60 * 1000;

/** What the task store writes to local storage after every change. */
export interface PersistedTaskState {
  tasks: Task[];
  lists: TaskList[];
  currentListId: string | null;
  searchQuery: string;
  priorityFilter: Importance | null;
  trashedTasks: Task[];
}

const isQuotaError = (error: unknown) =>
  typeof error === 'object' && error !== null && QUOTA_ERRORS.includes((error as { name?: string }).name ?? '');

// A full storage costs the trash first: it is the service's copy that matters, and the board needs the rest.
function writeEnvelope(name: string, value: StorageValue<PersistedTaskState>): void {
  try {
    localStorage.setItem(name, JSON.stringify(value));
  } catch (error) {
    if (!isQuotaError(error)) throw error;
    console.warn('[taskStore] localStorage quota exceeded, clearing trashed tasks to free space');
    try {
      localStorage.setItem(name, JSON.stringify({ ...value, state: { ...value.state, trashedTasks: [] } }));
    } catch {
      console.error('[taskStore] localStorage full even after cleanup');
    }
  }
}

function readEnvelope(name: string): StorageValue<PersistedTaskState> | null {
  let text: string | null;
  try {
    text = localStorage.getItem(name);
  } catch {
    return null;
  }
  if (!text) return null;
  try {
    const value = JSON.parse(text) as StorageValue<PersistedTaskState>;
    return isPlainObject(value) && (value.version ?? ENVELOPE_VERSION) === ENVELOPE_VERSION ? value : null;
  } catch {
    return null;
  }
}

let lastWritten: PersistedTaskState | null = null;
const sameState = (a: PersistedTaskState, b: PersistedTaskState) =>
  (Object.keys(a) as (keyof PersistedTaskState)[]).every((key) => a[key] === b[key]);

// Writing the snapshot takes milliseconds per hundred tasks, too long for the frame that shows a
// change: it is written once the window is idle (within WRITE_WITHIN_MS), once for any number of
// changes meanwhile. A hidden window draws no frames (and its timers are slowed down), so it writes
// at once, as it does when it is being hidden or closed.
const WRITE_WITHIN_MS = 250;
let pending: { name: string; value: StorageValue<PersistedTaskState> } | null = null;
let scheduled = false;

/** Writes a snapshot still waiting for an idle moment. */
export function flushTaskSnapshot(): void {
  scheduled = false;
  if (!pending) return;
  const { name, value } = pending;
  pending = null;
  writeEnvelope(name, value);
  lastWritten = value.state;
}

function scheduleWrite(): void {
  if (typeof window === 'undefined' || typeof window.requestIdleCallback !== 'function' || document.visibilityState === 'hidden') {
    flushTaskSnapshot();
    return;
  }
  if (scheduled) return;
  scheduled = true;
  window.requestIdleCallback(flushTaskSnapshot, { timeout: WRITE_WITHIN_MS });
}

if (typeof window !== 'undefined') {
  window.addEventListener('pagehide', flushTaskSnapshot);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushTaskSnapshot();
  });
}

const storage: PersistStorage<PersistedTaskState> = {
  getItem: readEnvelope,
  // Every change of the store arrives here; one that left the stored part alone writes nothing.
  setItem: (name, value) => {
    const latest = pending ? pending.value.state : lastWritten;
    if (latest && sameState(latest, value.state)) return;
    pending = { name, value };
    scheduleWrite();
  },
  removeItem: (name) => localStorage.removeItem(name),
};

// Sample data of old versions: a guest's tasks with made-up "task-" ids.
const isOldSample = (task: unknown) =>
  isPlainObject(task) && task.userId === 'guest' && typeof task.id === 'string' && task.id.startsWith('task-');

const arrayOr = <T,>(value: unknown, fallback: T[]) => (Array.isArray(value) ? (value as T[]) : fallback);

export function restoreTaskState<S extends PersistedTaskState>(persisted: unknown, current: S): S {
  const p = isPlainObject(persisted) ? persisted : {};
  const tasks = arrayOr<Task>(p.tasks, current.tasks);
  const discard = tasks.some(isOldSample);
  return {
    ...current,
    tasks: discard ? [] : tasks,
    lists: discard ? [] : arrayOr<TaskList>(p.lists, current.lists),
    trashedTasks: discard ? [] : arrayOr<Task>(p.trashedTasks, current.trashedTasks),
    currentListId: discard || typeof p.currentListId !== 'string' ? null : p.currentListId,
    // Written, but a new window always starts unfiltered.
    searchQuery: '',
    priorityFilter: null,
  };
}

/**
 * The tasks a window starts with, at most MAX_STORED_TASKS, in their order: pinned notes' tasks and
 * their subtasks first, then open tasks, then those done in the last seven days (the board's
 * "今天" and "最近7天"), then the other done ones.
 */
export function tasksToStore(tasks: readonly Task[], pinned: ReadonlySet<string>, now = Date.now()): Task[] {
  if (tasks.length <= MAX_STORED_TASKS) return tasks as Task[];
  const tier = (t: Task) => {
    if (pinned.has(t.id) || (t.parentId !== null && pinned.has(t.parentId))) return 0;
    if (t.taskState !== 'done') return 1;
    return t.completedAt && now - Date.parse(t.completedAt) <= RECENTLY_DONE_MS ? 2 : 3;
  };
  const tiers = tasks.map(tier);
  const kept = new Set<number>();
  for (let wanted = 0; wanted <= 3 && kept.size < MAX_STORED_TASKS; wanted++) {
    for (let i = 0; i < tasks.length && kept.size < MAX_STORED_TASKS; i++) if (tiers[i] === wanted) kept.add(i);
  }
  return tasks.filter((_, i) => kept.has(i));
}

// Worked out again only when the tasks or the trash change, not on every change of the store.
const lastOf = <A, R>(work: (input: A) => R) => {
  let last: { input: A; result: R } | null = null;
  return (input: A): R => {
    if (last?.input !== input) last = { input, result: work(input) };
    return last.result;
  };
};
const storedTasks = lastOf((tasks: Task[]) => tasksToStore(tasks, new Set(Object.keys(useDesktopStore.getState().stickyNotes))));
const storedTrash = lastOf((trash: Task[]) => (trash.length <= MAX_STORED_TRASH ? trash : trash.slice(0, MAX_STORED_TRASH)));

export function taskPersistOptions<S extends PersistedTaskState>(): PersistOptions<S, PersistedTaskState> {
  return {
    name: TASK_STORE_KEY,
    version: ENVELOPE_VERSION,
    storage,
    partialize: ({ tasks, lists, currentListId, searchQuery, priorityFilter, trashedTasks }) => ({
      tasks: storedTasks(tasks), lists, currentListId, searchQuery, priorityFilter, trashedTasks: storedTrash(trashedTasks),
    }),
    merge: restoreTaskState,
  };
}
