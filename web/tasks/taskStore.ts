import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { linkTaskStore } from '../lib/offline/taskStoreLink';
import { taskReads, taskWrites } from '../lib/offline/taskWrites';
import { DEFAULT_LIST_COLOR } from '../lib/tasks/records';
import { friendlyError } from './friendlyError';
import { kanbanColumnTasks, overdueColumnTasks, type TaskFilter } from './model/board';
import { assignColumns } from './model/columns';
import { addLocalDays } from './model/dates';
import type { ColumnId, Importance, Task, TaskCreationBody, TaskList, TaskUpdateBody } from '../lib/tasks/types';
import { copyLocalDataToAccount } from './syncLocalToApi';
import { isGoneError, mergeTaskChanges, type TaskChanges } from './taskChanges';
import { inServiceOrder, loadTasksInPages, loadTrashInPages, queuedRecordIds, withPendingOperations } from './taskLoad';
import { LoadMerge } from './loadMerge';
import { taskPersistOptions } from './taskPersistence';

export interface TaskState {
  tasks: Task[];
  lists: TaskList[];
  trashedTasks: Task[];
  currentListId: string | null;
  searchQuery: string;
  priorityFilter: Importance | null;
  isLoading: boolean;
  syncError: string | null;
  /** Offline changes the service refused; a reload does not clear it, only the user does. */
  refusedChanges: string | null;
  selectedTaskId: string | null;
  isCreateModalOpen: boolean;
  isEditModalOpen: boolean;
  createModalDefaultDueDate: string | null;
  createModalDefaultListId: string | null;
  modalShakeTick: number;
  isSyncingToApi: boolean;

  addTask(body: TaskCreationBody): Promise<Task>;
  updateTask(taskId: string, changes: TaskUpdateBody): Promise<void>;
  /** Brings a task the service made for this window's user (the assistant's breakdown parent) into the store. */
  showTask(taskId: string): Promise<void>;
  toggleTaskStatus(taskId: string): Promise<void>;
  deleteTask(taskId: string): Promise<void>;
  addList(name: string, color?: string): Promise<void>;
  deleteList(listId: string): Promise<void>;
  reorderInColumn(taskId: string, targetIndex: number, columnId: ColumnId): Promise<void>;
  moveTask(taskId: string, columnId: ColumnId): void;
  loadFromApi(): Promise<void>;
  /**
   * Takes in what the service says now of some tasks (read after an announced change).
   * `shownBefore` is the task list as it was when the read began (by default, as it is now).
   */
  applyTaskChanges(changes: TaskChanges, shownBefore?: readonly Task[]): void;
  /** Takes in the service's lists (read after an announced change), as a full load would. */
  applyLists(lists: TaskList[], shownBefore?: readonly TaskList[]): void;
  /** Applies the changes still waiting in the offline queue, made in this window or another. */
  showPendingOperations(): void;
  clearSyncError(): void;
  syncLocalToApi(): Promise<void>;
  loadTrash(): Promise<void>;
  restoreTask(taskId: string): Promise<void>;
  permanentDeleteTask(taskId: string): Promise<void>;
  setCurrentList(listId: string | null): void;
  setSearchQuery(query: string): void;
  setPriorityFilter(importance: Importance | null): void;
  setSelectedTask(taskId: string | null): void;
  setCreateModalOpen(open: boolean, defaultDueDate?: string | null, defaultListId?: string | null): void;
  setEditModalOpen(open: boolean): void;
  shakeModal(): void;
  isModalOpen(): boolean;

  getTaskById(taskId: string): Task | undefined;
  getKanbanColumnTasks(columnId: ColumnId): readonly Task[];
  getOverdueTasksByColumn(columnId: ColumnId): Task[];
}

/** Stable: equal `order` values keep their insertion order. */
export const byOrder = <T extends { order: number }>(items: readonly T[]): T[] => [...items].sort((a, b) => a.order - b.order);

const DAYS_AHEAD: Record<ColumnId, number | null> = { today: 0, tomorrow: 1, week: 2, later: null };

/** The due time a move to `columnId` gives: the task's clock time (or now's) on that column's day. */
export function dueDateForColumn(columnId: ColumnId, currentDue: string | null, now: Date = new Date()): string | null {
  const days = DAYS_AHEAD[columnId];
  if (days === null) return null;
  const clock = currentDue ? new Date(currentDue) : now;
  const day = addLocalDays(new Date(now.getFullYear(), now.getMonth(), now.getDate()), days);
  day.setHours(clock.getHours(), clock.getMinutes(), 0, 0);
  return day.toISOString();
}

export const useTaskStore = create<TaskState>()(
  persist(
    (set, get) => {
      const filterOf = (): TaskFilter => {
        const { currentListId, searchQuery, priorityFilter } = get();
        return { listId: currentListId, searchQuery, importance: priorityFilter };
      };
      const fail = (error: unknown, fallback: string) => {
        const text = friendlyError(error, fallback);
        set({ syncError: text });
        return new Error(text);
      };
      // A refused change puts back only its own task: pages loaded meanwhile stay.
      const putBack = (previous: Task) => set(({ tasks }) => ({ tasks: tasks.map((t) => (t.id === previous.id ? previous : t)) }));
      const putBackDeleted = (previous: Task) =>
        set(({ tasks }) => ({ tasks: tasks.some((t) => t.id === previous.id) ? tasks : byOrder([...tasks, previous]) }));
      // The service no longer has it (deleted elsewhere): putting it back would show a ghost.
      const forget = (taskId: string) => set(({ tasks }) => ({ tasks: tasks.filter((t) => t.id !== taskId) }));
      // One load at a time; asked for meanwhile, one more follows it, since what the request
      // stands for may have changed after the running load read its pages.
      let loading: Promise<void> | null = null;
      let reloading: Promise<void> | null = null;

      return {
        tasks: [],
        lists: [],
        trashedTasks: [],
        currentListId: null,
        searchQuery: '',
        priorityFilter: null,
        isLoading: false,
        syncError: null,
        refusedChanges: null,
        selectedTaskId: null,
        isCreateModalOpen: false,
        isEditModalOpen: false,
        createModalDefaultDueDate: null,
        createModalDefaultListId: null,
        modalShakeTick: 0,
        isSyncingToApi: false,

        // Each change is kept before the screen shows it; a refusal puts back what was shown.
        addTask: async (body) => {
          try {
            const task = await taskWrites.createTask(body);
            // Made offline, the queue may already have shown it; landed, it replaces the local copy.
            set(({ tasks }) => ({ tasks: byOrder([...tasks.filter((t) => t.id !== task.id), task]), syncError: null }));
            return task;
          } catch (error) {
            throw fail(error, '创建任务失败');
          }
        },

        updateTask: async (taskId, changes) => {
          const previous = get().tasks.find((t) => t.id === taskId);
          const completedAt =
            changes.taskState === 'done' ? { completedAt: new Date().toISOString() } : changes.taskState === 'todo' ? { completedAt: null } : {};
          try {
            await taskWrites.updateTask(taskId, changes, {
              onKept: () => set(({ tasks }) => ({ tasks: tasks.map((t) => (t.id === taskId ? { ...t, ...changes, ...completedAt } : t)) })),
            });
            set({ syncError: null });
          } catch (error) {
            if (isGoneError(error)) forget(taskId);
            else if (previous) putBack(previous);
            throw fail(error, '更新任务失败');
          }
        },

        toggleTaskStatus: async (taskId) => {
          const task = get().tasks.find((t) => t.id === taskId);
          if (!task) return;
          const done = task.taskState !== 'done';
          const changes = done
            ? { taskState: 'done' as const, completedAt: new Date().toISOString() }
            : { taskState: 'todo' as const, completedAt: null };
          try {
            await taskWrites.updateTask(
              taskId,
              { taskState: changes.taskState },
              { onKept: () => set(({ tasks }) => ({ tasks: tasks.map((t) => (t.id === taskId ? { ...t, ...changes } : t)) })) },
            );
          } catch (error) {
            if (isGoneError(error)) forget(taskId);
            else set(({ tasks }) => ({ tasks: tasks.map((t) => (t.id === taskId ? { ...t, taskState: task.taskState, completedAt: task.completedAt } : t)) }));
            fail(error, '同步失败');
          }
        },

        deleteTask: async (taskId) => {
          const previous = get().tasks.find((t) => t.id === taskId);
          try {
            await taskWrites.deleteTask(taskId, {
              onKept: () => set(({ tasks }) => ({ tasks: tasks.filter((t) => t.id !== taskId), syncError: null })),
            });
          } catch (error) {
            // Already gone elsewhere: what the user asked for is done.
            if (isGoneError(error)) return;
            if (previous) putBackDeleted(previous);
            fail(error, '删除任务失败');
            throw error;
          }
        },

        addList: async (name, color = DEFAULT_LIST_COLOR) => {
          try {
            const list = await taskWrites.createList(name, color);
            set(({ lists }) => ({ lists: byOrder([...lists.filter((l) => l.id !== list.id), list]), currentListId: list.id, syncError: null }));
          } catch (error) {
            throw fail(error, '创建清单失败');
          }
        },

        deleteList: async (listId) => {
          try {
            await taskWrites.deleteList(listId, {
              onKept: () =>
                set(({ lists, currentListId }) => ({
                  lists: lists.filter((l) => l.id !== listId),
                  currentListId: currentListId === listId ? null : currentListId,
                })),
            });
            set({ syncError: null });
          } catch (error) {
            throw fail(error, '删除清单失败');
          }
        },

        reorderInColumn: async (taskId, targetIndex, columnId) => {
          const now = new Date();
          const column = byOrder(get().tasks.filter((t) => assignColumns(t, now).includes(columnId)));
          const from = column.findIndex((t) => t.id === taskId);
          if (from < 0) return;
          const [moved] = column.splice(from, 1);
          column.splice(targetIndex, 0, moved);
          const orderOf = new Map(column.map((t, index) => [t.id, index]));
          try {
            await taskWrites.updateTask(
              taskId,
              { order: orderOf.get(taskId)! },
              { onKept: () => set(({ tasks }) => ({ tasks: tasks.map((t) => (orderOf.has(t.id) ? { ...t, order: orderOf.get(t.id)! } : t)) })) },
            );
          } catch {
            // The local order stands until the next full load.
          }
        },

        moveTask: (taskId, columnId) => {
          const task = get().tasks.find((t) => t.id === taskId);
          if (!task) return;
          const dueDate = dueDateForColumn(columnId, task.dueDate);
          // Failures already show in the banner.
          get().updateTask(taskId, { dueDate, taskState: 'todo' }).catch(() => undefined);
        },

        loadFromApi: () => {
          if (!loading) {
            loading = loadTasksInPages(get, set).finally(() => (loading = null));
            return loading;
          }
          reloading ??= loading.then(() => {
            reloading = null;
            return get().loadFromApi();
          });
          return reloading;
        },

        applyTaskChanges: (changes, shownBefore) =>
          set((s) => {
            const restored = new Set(changes.tasks.map((t) => t.id));
            const tasks = inServiceOrder(mergeTaskChanges(s.tasks, shownBefore ?? s.tasks, changes));
            return {
              ...withPendingOperations({ tasks, lists: s.lists }),
              // Restored elsewhere: out of this window's trash too.
              trashedTasks: s.trashedTasks.some((t) => restored.has(t.id)) ? s.trashedTasks.filter((t) => !restored.has(t.id)) : s.trashedTasks,
            };
          }),

        applyLists: (lists, shownBefore) => {
          const merge = new LoadMerge(shownBefore ?? get().lists);
          merge.read(lists);
          set((s) => withPendingOperations({ tasks: s.tasks, lists: merge.finish(s.lists, queuedRecordIds()) }));
        },

        showTask: async (taskId) => {
          if (get().tasks.some((t) => t.id === taskId)) return;
          const task = await taskReads.task(taskId);
          set(({ tasks }) => (tasks.some((t) => t.id === taskId) ? {} : { tasks: byOrder([...tasks, task]) }));
        },

        showPendingOperations: () => {
          const { tasks, lists } = get();
          const shown = withPendingOperations({ tasks, lists });
          if (shown.tasks !== tasks || shown.lists !== lists) set(shown);
        },

        clearSyncError: () => set({ syncError: null, refusedChanges: null }),

        syncLocalToApi: () => copyLocalDataToAccount(get, set),

        loadTrash: () => loadTrashInPages(get, set, (error) => fail(error, '加载回收站失败')),

        restoreTask: async (taskId) => {
          const before = get().trashedTasks.find((t) => t.id === taskId);
          try {
            const task = await taskWrites.restoreTask(taskId, before, {
              onKept: () => set(({ trashedTasks }) => ({ trashedTasks: trashedTasks.filter((t) => t.id !== taskId) })),
            });
            set(({ tasks }) => ({ tasks: byOrder([...tasks.filter((t) => t.id !== task.id), task]) }));
          } catch (error) {
            fail(error, '恢复任务失败');
          }
        },

        permanentDeleteTask: async (taskId) => {
          try {
            await taskWrites.purgeTask(taskId, {
              onKept: () => set(({ trashedTasks }) => ({ trashedTasks: trashedTasks.filter((t) => t.id !== taskId) })),
            });
          } catch (error) {
            fail(error, '永久删除失败');
          }
        },

        setCurrentList: (currentListId) => set({ currentListId }),
        setSearchQuery: (searchQuery) => set({ searchQuery }),
        setPriorityFilter: (priorityFilter) => set({ priorityFilter }),
        setSelectedTask: (selectedTaskId) => set({ selectedTaskId }),

        setCreateModalOpen: (open, defaultDueDate = null, defaultListId = null) => {
          if (open && get().isModalOpen()) {
            get().shakeModal();
            return;
          }
          set({
            isCreateModalOpen: open,
            createModalDefaultDueDate: open ? defaultDueDate : null,
            createModalDefaultListId: open ? defaultListId : null,
          });
        },

        setEditModalOpen: (open) => {
          if (open && get().isModalOpen()) {
            get().shakeModal();
            return;
          }
          set({ isEditModalOpen: open });
        },

        shakeModal: () => set(({ modalShakeTick }) => ({ modalShakeTick: modalShakeTick + 1 })),
        isModalOpen: () => get().isCreateModalOpen || get().isEditModalOpen,

        getTaskById: (taskId) => get().tasks.find((t) => t.id === taskId),
        getKanbanColumnTasks: (columnId) => kanbanColumnTasks(get().tasks, columnId, filterOf()),
        getOverdueTasksByColumn: (columnId) => overdueColumnTasks(get().tasks, columnId, filterOf()),
      };
    },
    taskPersistOptions<TaskState>(),
  ),
);

// The one task store of this window is what the write path answers from and reports to.
linkTaskStore({
  state: () => useTaskStore.getState(),
  renameLocalRecord: (localId, serviceId) => {
    const rename = (id: string | null) => (id === localId ? serviceId : id);
    const names = (t: Task) => t.id === localId || t.parentId === localId || t.listId === localId;
    // A load may already have brought the service's copy; the one shown here replaces it.
    const hasLocal = <T extends { id: string }>(records: T[]) => records.some((r) => r.id === localId);
    const withoutCopy = <T extends { id: string }>(records: T[]) => (hasLocal(records) ? records.filter((r) => r.id !== serviceId) : records);
    const { tasks: shown, lists: shownLists, currentListId: shownList } = useTaskStore.getState();
    // Every window hears of every landing, its own included: one that names nothing here changes nothing.
    if (!shown.some(names) && !hasLocal(shownLists) && shownList !== localId) return;
    useTaskStore.setState(({ tasks, lists, currentListId }) => ({
      tasks: withoutCopy(tasks).map((t) => (names(t) ? { ...t, id: rename(t.id)!, parentId: rename(t.parentId), listId: rename(t.listId) } : t)),
      lists: withoutCopy(lists).map((l) => (l.id === localId ? { ...l, id: serviceId } : l)),
      currentListId: rename(currentListId),
    }));
  },
  reload: () => useTaskStore.getState().loadFromApi(),
  tellRefused: (message) => useTaskStore.setState({ refusedChanges: message }),
  showQueued: () => useTaskStore.getState().showPendingOperations(),
});
