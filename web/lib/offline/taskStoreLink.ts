import type { Task, TaskList } from '../tasks/types';

/** What the write path needs of the task store; the store registers it when it is created. */
export interface TaskStoreLink {
  /** The window's current tasks, lists and trash, for answers made without the service. */
  state(): { tasks: readonly Task[]; lists: readonly TaskList[]; trashedTasks: readonly Task[] };
  /** The service gave `serviceId` to the record made here as `localId`. */
  renameLocalRecord(localId: string, serviceId: string): void;
  /** Loads tasks and lists from the service again. */
  reload(): Promise<void>;
  /** Offline changes the service refused, as one message. */
  tellRefused(message: string): void;
  /** Shows the queued changes on top of the window's tasks, whichever window made them. */
  showQueued(): void;
}

let link: TaskStoreLink = {
  state: () => ({ tasks: [], lists: [], trashedTasks: [] }),
  renameLocalRecord: () => undefined,
  reload: async () => undefined,
  tellRefused: () => undefined,
  showQueued: () => undefined,
};

export function linkTaskStore(store: TaskStoreLink): void {
  link = store;
}

export const taskStore = (): TaskStoreLink => link;
