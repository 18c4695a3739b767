import { taskApi } from '../../lib/api/taskApi';
import { taskListApi } from '../../lib/api/taskListApi';
import { useDesktopStore, type PendingMethod } from '../desktopStore';
import { DEFAULT_LIST_COLOR } from '../model/enums';
import type { Reminder, ReminderCreationBody, Task, TaskCreationBody, TaskList } from '../model/types';
import { localList, localTask } from './localRecords';
import { isNetworkFailure, makeLocalId } from './networkFailure';

// The task and list calls every caller uses: the service's answer when it is reachable, else a
// locally made answer and a pending operation replayed when the connection returns.

/** What the offline answers read of the window's task state; the task store registers it. */
export interface LocalTaskState {
  tasks: readonly Task[];
  lists: readonly TaskList[];
  trashedTasks: readonly Task[];
}

let localState: () => LocalTaskState = () => ({ tasks: [], lists: [], trashedTasks: [] });

export function setLocalTaskSource(source: () => LocalTaskState): void {
  localState = source;
}

async function orQueue<T>(
  call: () => Promise<T>,
  queued: { method: PendingMethod; path: string; body?: unknown; localId?: string } | null,
  localAnswer: () => T,
): Promise<T> {
  try {
    return await call();
  } catch (error) {
    if (!isNetworkFailure(error)) throw error;
    // The answer is built before queueing so that a failure to build it queues nothing.
    const answer = localAnswer();
    if (queued) useDesktopStore.getState().addPendingOperation(queued.method, queued.path, queued.body, queued.localId);
    return answer;
  }
}

const nowIso = () => new Date().toISOString();

export const offlineTaskApi = {
  list: () => orQueue(async () => (await taskApi.list()) as unknown as Task[], null, () => [...localState().tasks]),

  create: (body: TaskCreationBody) => {
    const localId = makeLocalId();
    return orQueue(
      async () => (await taskApi.create(body as unknown as Record<string, unknown>)) as unknown as Task,
      { method: 'POST', path: '/tasks', body, localId },
      () => localTask(body, localId, nowIso()),
    );
  },

  update: (taskId: string, changes: Partial<Task>) =>
    orQueue<Task | undefined>(
      async () => {
        await taskApi.update(taskId, changes as Record<string, unknown>);
        return undefined;
      },
      { method: 'PATCH', path: `/tasks/${taskId}`, body: changes },
      () => {
        const task = localState().tasks.find((t) => t.id === taskId);
        return task ? { ...task, ...changes } : undefined;
      },
    ),

  remove: (taskId: string) =>
    orQueue<Task | undefined>(
      async () => {
        await taskApi.remove(taskId);
        return undefined;
      },
      { method: 'DELETE', path: `/tasks/${taskId}` },
      () => localState().tasks.find((t) => t.id === taskId),
    ),

  listTrash: async () => (await taskApi.listTrash()) as unknown as Task[],

  /** `before` is the trashed task as it was before the caller took it out of the trash list. */
  restore: (taskId: string, before?: Task) =>
    orQueue(
      async () => (await taskApi.restore(taskId)) as unknown as Task,
      { method: 'POST', path: `/tasks/${taskId}/restore` },
      () => {
        const task = before ?? localState().trashedTasks.find((t) => t.id === taskId);
        if (!task) throw new Error('恢复任务失败');
        return { ...task, taskState: 'todo', deletedAt: null } as Task;
      },
    ),

  permanentDelete: (taskId: string) =>
    orQueue(
      async () => (await taskApi.permanentDelete(taskId)) ?? {},
      { method: 'DELETE', path: `/tasks/${taskId}/permanent` },
      () => ({}),
    ),

  createReminder: (taskId: string, body: ReminderCreationBody) =>
    orQueue(
      async () => (await taskApi.createReminder(taskId, body.type, body.offsetMinutes)) as unknown as Reminder,
      { method: 'POST', path: `/tasks/${taskId}/reminders`, body },
      (): Reminder => ({
        id: makeLocalId(),
        taskId,
        type: body.type,
        offsetMinutes: body.offsetMinutes,
        channel: body.channel ?? 'in_app',
        isActive: true,
        triggeredAt: null,
        createdAt: nowIso(),
      }),
    ),

  deleteReminder: (taskId: string, reminderId: string) =>
    orQueue(
      async () => (await taskApi.deleteReminder(taskId, reminderId)) as unknown,
      { method: 'DELETE', path: `/tasks/${taskId}/reminders/${reminderId}` },
      () => ({ count: 1 }),
    ),
};

export const offlineTaskListApi = {
  list: () =>
    orQueue(async () => (await taskListApi.list()) as unknown as TaskList[], null, () => [...localState().lists]),

  create: (name: string, color: string = DEFAULT_LIST_COLOR) => {
    const localId = makeLocalId();
    return orQueue(
      async () => (await taskListApi.create(name, color)) as unknown as TaskList,
      { method: 'POST', path: '/task-lists', body: { name, color }, localId },
      () => localList(name, color, localId, nowIso()),
    );
  },

  remove: (listId: string) =>
    orQueue(
      async () => (await taskListApi.remove(listId)) ?? {},
      { method: 'DELETE', path: `/task-lists/${listId}` },
      () => ({}),
    ),
};
