import type { Task, TaskList } from '../lib/tasks/types';
import { taskWrites } from '../lib/offline/taskWrites';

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

interface IdMaps {
  lists: ReadonlyMap<string, string>;
  tasks: Map<string, string>;
}

function creationBody(task: Task, ids: IdMaps) {
  return {
    title: task.title,
    description: task.description,
    startDate: task.startDate,
    dueDate: task.dueDate,
    duration: task.duration,
    allDay: task.allDay,
    importance: task.importance,
    taskState: task.taskState,
    listId: (task.listId && ids.lists.get(task.listId)) ?? null,
    tags: task.tags,
    // The service knows the parent by the id it gave the copy; a parent that could not be
    // copied leaves the subtask at the top rather than losing it.
    parentId: (task.parentId && ids.tasks.get(task.parentId)) ?? null,
    countdownType: task.countdownType,
    countdownEnabled: task.countdownEnabled,
    ...(task.checklist === null ? {} : { checklist: task.checklist }),
  };
}

async function copyTask(task: Task, ids: IdMaps): Promise<Task> {
  const created = await taskWrites.createTask(creationBody(task, ids));
  ids.tasks.set(task.id, created.id);
  if (task.taskState === 'done') await taskWrites.updateTask(created.id, { taskState: 'done' });
  return created;
}

// Parents before their subtasks, so that every subtask can name its parent's copy.
function parentsFirst(tasks: Task[]): Task[] {
  const byId = new Map(tasks.map((task) => [task.id, task]));
  const depth = (task: Task, seen = new Set<string>()): number => {
    const parent = task.parentId ? byId.get(task.parentId) : undefined;
    if (!parent || seen.has(parent.id)) return 0;
    seen.add(task.id);
    return 1 + depth(parent, seen);
  };
  const depths = new Map(tasks.map((task) => [task.id, depth(task)]));
  return [...tasks].sort((a, b) => depths.get(a.id)! - depths.get(b.id)!);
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
    const ids: IdMaps = { lists: listIds, tasks: new Map() };
    for (const list of lists) {
      try {
        const existing = get().lists.find((l) => l.name === list.name);
        const target = existing ?? (await taskWrites.createList(list.name, list.color));
        listIds.set(list.id, target.id);
      } catch (error) {
        console.error('[taskStore] sync list failed:', error);
      }
    }
    for (const task of parentsFirst(tasks)) {
      try {
        await copyTask(task, ids);
      } catch (error) {
        console.error('[taskStore] sync task failed:', error);
      }
    }
    for (const task of parentsFirst(trashedTasks)) {
      try {
        const created = await copyTask(task, ids);
        await taskWrites.deleteTask(created.id);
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
