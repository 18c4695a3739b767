import { isNetworkError } from '../lib/api/errors';
import type { TaskPage, TaskStateFilter } from '../lib/api/taskApi';
import { applyQueued, type TaskSnapshot } from '../lib/offline/overlay';
import { createdId, type TaskOperation } from '../lib/offline/operations';
import { useOfflineQueue } from '../lib/offline/queue';
import { taskReads } from '../lib/offline/taskWrites';
import type { Task, TaskList } from '../lib/tasks/types';
import { LoadMerge } from './loadMerge';

// Loads an account of any size: the open tasks first, so the board is usable after the first
// answers, then the done ones, page after page. Pages are merged around what the window changes
// meanwhile, and tasks are only taken away once every page is in.

const LOAD_ATTEMPTS = 3;
const LOAD_RETRY_DELAY_MS = 2000;
const RECOVERING_TEXT = '网络恢复中，正在同步...';

interface LoadState {
  tasks: Task[];
  lists: TaskList[];
  trashedTasks: Task[];
  isLoading: boolean;
  syncError: string | null;
}

type GetState = () => LoadState;
type SetState = (change: Partial<LoadState> | ((state: LoadState) => Partial<LoadState>)) => void;

/** Until the service has them, queued changes are shown on top of whatever was loaded. */
export const withPendingOperations = (snapshot: TaskSnapshot): TaskSnapshot =>
  applyQueued(snapshot, useOfflineQueue.getState().operations);

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
/** The service's own order: `order`, then creation. */
export const inServiceOrder = (tasks: readonly Task[]) =>
  [...tasks].sort((a, b) => a.order - b.order || compareText(a.createdAt, b.createdAt) || compareText(a.id, b.id));

// The record a queued change makes or changes. One sent before a page was read can land after it.
function changedRecord(operation: TaskOperation): string | null {
  switch (operation.kind) {
    case 'updateTask':
    case 'deleteTask':
    case 'restoreTask':
      return operation.taskId;
    case 'deleteList':
      return operation.listId;
    default:
      return createdId(operation);
  }
}

function noteQueued(ids: Set<string>, operations: readonly { operation: TaskOperation }[]): Set<string> {
  for (const { operation } of operations) {
    const id = changedRecord(operation);
    if (id) ids.add(id);
  }
  return ids;
}

/** The records named by the changes waiting in the queue now. */
export const queuedRecordIds = (): Set<string> => noteQueued(new Set(), useOfflineQueue.getState().operations);

/** The records named by every change queued while the load runs. */
function watchQueue(): { ids: Set<string>; stop(): void } {
  const ids = queuedRecordIds();
  const stop = useOfflineQueue.subscribe(({ operations }) => noteQueued(ids, operations));
  return { ids, stop };
}

const STOPPED = Symbol('stopped');

/**
 * A read tried again on network trouble, twice, 2 s apart (the offline layer answers that trouble
 * itself; without it this is the only recovery). STOPPED when the platform went offline meanwhile.
 */
async function patiently<T>(read: () => Promise<T>, set: SetState): Promise<T | typeof STOPPED> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await read();
    } catch (error) {
      if (attempt >= LOAD_ATTEMPTS || !isNetworkError(error)) throw error;
      set({ syncError: RECOVERING_TEXT });
      await wait(LOAD_RETRY_DELAY_MS);
      if (!navigator.onLine) return STOPPED;
      set({ syncError: null });
    }
  }
}

/** Reads a walk to its end into `arrived`; false when it had to stop (the service out of reach). */
async function walk(readPage: (cursor: string | null) => Promise<TaskPage | null | typeof STOPPED>, arrived: Task[]): Promise<boolean> {
  let cursor: string | null = null;
  for (;;) {
    const page = await readPage(cursor);
    if (page === null || page === STOPPED) return false;
    for (const task of page.tasks) arrived.push(task);
    // A cursor that does not move on would walk forever.
    if (!page.nextCursor || page.nextCursor === cursor) return true;
    cursor = page.nextCursor;
  }
}

/** The full load of tasks and lists (`loadFromApi`). */
export async function loadTasksInPages(get: GetState, set: SetState): Promise<void> {
  if (!navigator.onLine) {
    set({ isLoading: false, syncError: null });
    return;
  }
  set({ isLoading: true, syncError: null });
  const tasks = new LoadMerge(get().tasks);
  const lists = new LoadMerge(get().lists);
  const queued = watchQueue();
  const pageOf = (state: TaskStateFilter) => (cursor: string | null) => patiently(() => taskReads.taskPage(cursor, state), set);
  const open: Task[] = [];
  const done: Task[] = [];
  // Read but not shown yet: what a stop half way still shows.
  let unshown = open;
  const showArrived = (change: Partial<LoadState>) =>
    set((s) => ({
      ...(unshown.length > 0 ? { tasks: inServiceOrder(tasks.merge(s.tasks, unshown, queued.ids)) } : {}),
      isLoading: false,
      ...change,
    }));
  try {
    const [openRead, listAnswer] = await Promise.all([walk(pageOf('open'), open), patiently(taskReads.lists, set)]);
    if (!openRead || listAnswer === STOPPED) return showArrived({ syncError: null });
    lists.read(listAnswer);
    // The board is usable from here on.
    set((s) =>
      withPendingOperations({ tasks: inServiceOrder(tasks.merge(s.tasks, open, queued.ids)), lists: lists.finish(s.lists, queued.ids) }),
    );

    unshown = done;
    if (!(await walk(pageOf('done'), done))) return showArrived({ syncError: null });
    tasks.read(done);
    set((s) => ({
      ...withPendingOperations({ tasks: inServiceOrder(tasks.finish(s.tasks, queued.ids)), lists: s.lists }),
      isLoading: false,
    }));
  } catch (error) {
    showArrived({ syncError: error instanceof Error ? error.message : '同步失败' });
  } finally {
    queued.stop();
  }
}

/** The whole trash (`loadTrash`); a failure keeps what was shown and what arrived. */
export async function loadTrashInPages(get: GetState, set: SetState, fail: (error: unknown) => void): Promise<void> {
  const trash = new LoadMerge(get().trashedTasks);
  const arrived: Task[] = [];
  try {
    await walk(taskReads.trashPage, arrived);
    trash.read(arrived);
    set((s) => ({ trashedTasks: trash.finish(s.trashedTasks) }));
  } catch (error) {
    set((s) => ({ trashedTasks: trash.merge(s.trashedTasks, arrived) }));
    fail(error);
  }
}
