import { taskApi, type TaskPage, type TaskStateFilter } from '../api/taskApi';
import { taskListApi } from '../api/taskListApi';
import { DEFAULT_LIST_COLOR } from '../tasks/records';
import type { Reminder, ReminderCreationBody, Task, TaskCreationBody, TaskList, TaskUpdateBody } from '../tasks/types';
import { isNetworkError } from '../api/errors';
import { localList, localReminder, localTask, makeLocalId } from './localRecords';
import { createdId, type TaskOperation } from './operations';
import { useOfflineQueue } from './queue';
import { sendThrough } from './replay';
import { taskStore } from './taskStoreLink';

// The one way the web UI changes tasks, lists and reminders. Every change is kept in the shell's
// store before anything shows it (`onKept`), then sent; when the service cannot be reached it
// stays queued and a locally made answer stands in until the reconnection sends it.

export class StorageError extends Error {
  readonly name = 'StorageError';
}

export interface WriteOptions {
  /** Runs once the change is kept, before it is sent: the moment the screen may show it. */
  onKept?: () => void;
}

async function write<T>(
  operation: TaskOperation,
  local: () => T,
  fromService: (answer: unknown, local: T) => T,
  options: WriteOptions = {},
): Promise<T> {
  // Built first, so a change that cannot be answered is never kept.
  const answer = local();
  let id: string;
  try {
    id = (await useOfflineQueue.getState().append(operation)).id;
  } catch (error) {
    console.error('[taskWrites] keeping a change failed:', error);
    throw new StorageError('无法保存修改，请稍后重试');
  }
  options.onKept?.();
  const outcome = await sendThrough(id);
  if (outcome.kind === 'refused') throw outcome.error;
  return outcome.kind === 'sent' ? fromService(outcome.answer, answer) : answer;
}

const nowIso = () => new Date().toISOString();
const state = () => taskStore().state();
const isRecord = (value: unknown): value is { id: string } =>
  typeof value === 'object' && value !== null && typeof (value as { id?: unknown }).id === 'string';
// The service's record when it answered one, else the one made here.
const orLocal = <T,>(answer: unknown, local: T): T => (isRecord(answer) ? (answer as unknown as T) : local);

export const taskWrites = {
  createTask(body: TaskCreationBody, options?: WriteOptions): Promise<Task> {
    const localId = makeLocalId();
    return write({ kind: 'createTask', localId, body }, () => localTask(body, localId, nowIso()), orLocal, options);
  },

  /** The changed task as this window holds it (undefined when it holds none). */
  updateTask(taskId: string, changes: TaskUpdateBody, options?: WriteOptions): Promise<Task | undefined> {
    const current = () => {
      const task = state().tasks.find((t) => t.id === taskId);
      return task ? { ...task, ...changes } : undefined;
    };
    return write({ kind: 'updateTask', taskId, changes }, current, () => current(), options);
  },

  deleteTask(taskId: string, options?: WriteOptions): Promise<Task | undefined> {
    const before = state().tasks.find((t) => t.id === taskId);
    return write({ kind: 'deleteTask', taskId }, () => before, () => before, options);
  },

  /** `before` is the trashed task as it was before the caller took it out of the trash list. */
  restoreTask(taskId: string, before?: Task, options?: WriteOptions): Promise<Task> {
    const local = () => {
      const task = before ?? state().trashedTasks.find((t) => t.id === taskId);
      if (!task) throw new Error('恢复任务失败');
      return { ...task, taskState: 'todo', deletedAt: null } as Task;
    };
    return write({ kind: 'restoreTask', taskId }, local, orLocal, options);
  },

  purgeTask: (taskId: string, options?: WriteOptions) => write({ kind: 'purgeTask', taskId }, () => ({}), () => ({}), options),

  createReminder(taskId: string, body: ReminderCreationBody, options?: WriteOptions): Promise<Reminder> {
    const localId = makeLocalId();
    return write({ kind: 'createReminder', taskId, localId, body }, () => localReminder(taskId, body, localId, nowIso()), orLocal, options);
  },

  deleteReminder: (taskId: string, reminderId: string, options?: WriteOptions) =>
    write({ kind: 'deleteReminder', taskId, reminderId }, () => ({ count: 1 }), () => ({ count: 1 }), options),

  /**
   * Makes the task's reminders `wanted`: new ones are made before old ones go, and those already
   * there stay, so a save cut off half way never leaves the task without its reminders.
   */
  async replaceReminders(taskId: string, current: readonly Reminder[], wanted: readonly ReminderCreationBody[]): Promise<void> {
    const same = (a: Pick<Reminder, 'type' | 'offsetMinutes'>, b: Pick<Reminder, 'type' | 'offsetMinutes'>) =>
      a.type === b.type && a.offsetMinutes === b.offsetMinutes;
    const kept = new Set<Reminder>();
    const toMake: ReminderCreationBody[] = [];
    for (const reminder of wanted) {
      const existing = current.find((r) => !kept.has(r) && same(r, reminder));
      if (existing) kept.add(existing);
      else toMake.push(reminder);
    }
    for (const reminder of toMake) await taskWrites.createReminder(taskId, reminder);
    for (const reminder of current) if (!kept.has(reminder)) await taskWrites.deleteReminder(taskId, reminder.id);
  },

  createList(name: string, color: string = DEFAULT_LIST_COLOR, options?: WriteOptions): Promise<TaskList> {
    const localId = makeLocalId();
    return write({ kind: 'createList', localId, name, color }, () => localList(name, color, localId, nowIso()), orLocal, options);
  },

  deleteList: (listId: string, options?: WriteOptions) => write({ kind: 'deleteList', listId }, () => ({}), () => ({}), options),

  completeInstance: (taskId: string, scheduledDate: string, options?: WriteOptions) =>
    write({ kind: 'completeInstance', taskId, scheduledDate }, () => undefined, () => undefined, options),

  skipInstance: (taskId: string, scheduledDate: string, options?: WriteOptions) =>
    write({ kind: 'skipInstance', taskId, scheduledDate }, () => undefined, () => undefined, options),

  addDependency: (taskId: string, dependsOnId: string, options?: WriteOptions) =>
    write({ kind: 'addDependency', taskId, dependsOnId }, () => undefined, () => undefined, options),

  removeDependency: (taskId: string, dependencyId: string, options?: WriteOptions) =>
    write({ kind: 'removeDependency', taskId, dependencyId }, () => undefined, () => undefined, options),
};

async function orLocalRead<T>(read: () => Promise<T>, local: () => T): Promise<T> {
  try {
    return await read();
  } catch (error) {
    if (!isNetworkError(error)) throw error;
    return local();
  }
}

// A record whose creation still waits in the queue is unknown to the service, which would only
// answer 404: it has nothing of its own yet.
const notSentYet = (taskId: string) => useOfflineQueue.getState().operations.some((op) => createdId(op.operation) === taskId);
const ofSentTask =
  <T,>(read: (taskId: string) => Promise<T[]>) =>
  (taskId: string): Promise<T[]> =>
    notSentYet(taskId) ? Promise.resolve([]) : read(taskId);

// An answer without its list of tasks would read as an empty account.
function wholePage(page: TaskPage): TaskPage {
  if (!page || !Array.isArray(page.tasks)) throw new Error('同步失败');
  return page;
}

/**
 * Reads. The lists answer the window's own copy when the service cannot be reached, and a page of
 * tasks answers null: the window then keeps what it shows.
 */
export const taskReads = {
  taskPage: (cursor: string | null, filter: TaskStateFilter): Promise<TaskPage | null> =>
    orLocalRead(async () => wholePage(await taskApi.listPage(cursor, filter)), () => null),
  lists: () => orLocalRead(async () => (await taskListApi.list()) as unknown as TaskList[], () => [...state().lists]),
  trashPage: async (cursor: string | null): Promise<TaskPage> => wholePage(await taskApi.listTrashPage(cursor)),
  task: (taskId: string) => taskApi.get(taskId),
  history: ofSentTask(taskApi.getHistory),
  reminders: ofSentTask(taskApi.getReminders),
  dependencies: ofSentTask(taskApi.getDependencies),
};
