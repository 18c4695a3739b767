import type { PersistOptions, PersistStorage, StorageValue } from 'zustand/middleware';
import { isPlainObject } from '../lib/persistedStore';
import type { Importance, Task, TaskList } from '../lib/tasks/types';

export const TASK_STORE_KEY = 'corvane-task-store';
const ENVELOPE_VERSION = 0;
const QUOTA_ERRORS = ['QuotaExceededError', 'NS_ERROR_DOM_QUOTA_REACHED'];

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

const storage: PersistStorage<PersistedTaskState> = {
  getItem: readEnvelope,
  setItem: writeEnvelope,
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

export function taskPersistOptions<S extends PersistedTaskState>(): PersistOptions<S, PersistedTaskState> {
  return {
    name: TASK_STORE_KEY,
    version: ENVELOPE_VERSION,
    storage,
    partialize: ({ tasks, lists, currentListId, searchQuery, priorityFilter, trashedTasks }) => ({
      tasks, lists, currentListId, searchQuery, priorityFilter, trashedTasks,
    }),
    merge: restoreTaskState,
  };
}
