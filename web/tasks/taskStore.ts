import { create } from 'zustand';
import { messageContains } from '../lib/api/errors';
import { taskApi, type ServiceRecord, type ServiceTask } from '../lib/api/taskApi';
import { taskListApi } from '../lib/api/taskListApi';

// The part of the task store that the application shell drives: loading, the sync error
// banner and the task modal requests. Task editing comes with the board.

const LOAD_RETRY_TROUBLE = ['Network error', 'Failed to fetch', 'connection'];
const LOAD_ATTEMPTS = 3;
const LOAD_RETRY_DELAY_MS = 2000;

export interface TaskState {
  tasks: ServiceTask[];
  lists: ServiceRecord[];
  isLoading: boolean;
  syncError: string | null;
  selectedTaskId: string | null;
  isCreateModalOpen: boolean;
  isEditModalOpen: boolean;
  createModalDefaultDueDate: string | null;
  createModalDefaultListId: string | null;
  modalShakeTick: number;
  loadFromApi(): Promise<void>;
  clearSyncError(): void;
  setSelectedTask(taskId: string | null): void;
  setCreateModalOpen(open: boolean, defaultDueDate?: string | null, defaultListId?: string | null): void;
  setEditModalOpen(open: boolean): void;
  shakeModal(): void;
  isModalOpen(): boolean;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export const useTaskStore = create<TaskState>()((set, get) => ({
  tasks: [],
  lists: [],
  isLoading: false,
  syncError: null,
  selectedTaskId: null,
  isCreateModalOpen: false,
  isEditModalOpen: false,
  createModalDefaultDueDate: null,
  createModalDefaultListId: null,
  modalShakeTick: 0,

  loadFromApi: async () => {
    for (let attempt = 1; ; attempt++) {
      if (!navigator.onLine) {
        set({ isLoading: false, syncError: null });
        return;
      }
      set({ isLoading: true, syncError: null });
      try {
        const [tasks, lists] = await Promise.all([taskApi.list(), taskListApi.list()]);
        set({ tasks, lists, isLoading: false });
        return;
      } catch (error) {
        if (attempt < LOAD_ATTEMPTS && messageContains(error, LOAD_RETRY_TROUBLE)) {
          set({ syncError: '网络恢复中，正在同步...', isLoading: true });
          await wait(LOAD_RETRY_DELAY_MS);
          continue;
        }
        set({ syncError: error instanceof Error ? error.message : '同步失败', isLoading: false });
        return;
      }
    }
  },

  clearSyncError: () => set({ syncError: null }),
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
}));
