import type { Task, TaskList } from './model/types';
import { offlineTaskApi, offlineTaskListApi } from './offline/offlineApi';

export const SYNCED_LOCAL_DATA_KEY = 'corvane_has_synced_local_data';

interface CopyState {
  tasks: Task[];
  lists: TaskList[];
  trashedTasks: Task[];
  currentListId: string | null;
  isSyncingToApi: boolean;
  loadFromApi(): Promise<void>;
}

type Get = () => CopyState;
type Set = (partial: Partial<CopyState>) => void;

function creationBody(task: Task, listIds: ReadonlyMap<string, string>) {
  return {
    title: task.title,
    description: task.description,
    startDate: task.startDate,
    dueDate: task.dueDate,
    duration: task.duration,
    allDay: task.allDay,
    importance: task.importance,
    taskState: task.taskState,
    listId: (task.listId && listIds.get(task.listId)) ?? null,
    tags: task.tags,
    parentId: task.parentId,
    countdownType: task.countdownType,
    countdownEnabled: task.countdownEnabled,
    ...(task.checklist === null ? {} : { checklist: task.checklist }),
  };
}

async function copyTask(task: Task, listIds: ReadonlyMap<string, string>): Promise<Task> {
  const created = await offlineTaskApi.create(creationBody(task, listIds));
  if (task.taskState === 'done') await offlineTaskApi.update(created.id, { taskState: 'done' });
  return created;
}

/** Copies what this device holds locally into the account just signed in to, once per device. */
export async function copyLocalDataToAccount(get: Get, set: Set): Promise<void> {
  const { tasks, lists, trashedTasks, isSyncingToApi } = get();
  if (isSyncingToApi || localStorage.getItem(SYNCED_LOCAL_DATA_KEY) === '1') return;
  if (tasks.length === 0 && lists.length === 0 && trashedTasks.length === 0) return;
  set({ isSyncingToApi: true });
  try {
    await get().loadFromApi();
    const listIds = new Map<string, string>();
    for (const list of lists) {
      try {
        const existing = get().lists.find((l) => l.name === list.name);
        const target = existing ?? (await offlineTaskListApi.create(list.name, list.color));
        listIds.set(list.id, target.id);
      } catch (error) {
        console.error('[taskStore] sync list failed:', error);
      }
    }
    for (const task of tasks) {
      try {
        await copyTask(task, listIds);
      } catch (error) {
        console.error('[taskStore] sync task failed:', error);
      }
    }
    for (const task of trashedTasks) {
      try {
        const created = await copyTask(task, listIds);
        await offlineTaskApi.remove(created.id);
      } catch (error) {
        console.error('[taskStore] sync trashed task failed:', error);
      }
    }
    set({ tasks: [], lists: [], trashedTasks: [], currentListId: null });
    localStorage.setItem(SYNCED_LOCAL_DATA_KEY, '1');
    await get().loadFromApi();
  } catch (error) {
    console.error('[taskStore] syncLocalDataToApi failed:', error);
  } finally {
    set({ isSyncingToApi: false });
  }
}
