import type { Task } from '../tasks/types';
import { api } from './client';

export interface ServiceRecord {
  id: string;
  [field: string]: unknown;
}

/** One page of a walk over the tasks or the trash; `nextCursor` asks for the next, null when none follows. */
export interface TaskPage {
  tasks: Task[];
  nextCursor: string | null;
}

/** "open" is every state but "done". */
export type TaskStateFilter = 'open' | 'done';

/** The service's largest page. */
export const TASK_PAGE_SIZE = 1000;

const pageQuery = (cursor: string | null, state?: TaskStateFilter) =>
  `limit=${TASK_PAGE_SIZE}${state ? `&state=${state}` : ''}${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ''}`;

export const taskApi = {
  /** Live tasks by creation, so tasks created or changed meanwhile never shift a later page. */
  listPage: (cursor: string | null, state?: TaskStateFilter) => api.get<TaskPage>(`/tasks/page?${pageQuery(cursor, state)}`),
  get: (taskId: string) => api.get<Task>(`/tasks/${encodeURIComponent(taskId)}`),
  create: (fields: Record<string, unknown>) => api.post<Task>('/tasks', fields),
  update: (taskId: string, changes: Record<string, unknown>) => api.patch<void>(`/tasks/${taskId}`, changes),
  remove: (taskId: string) => api.del<void>(`/tasks/${taskId}`),
  /** The trash, newest deletion first. */
  listTrashPage: (cursor: string | null) => api.get<TaskPage>(`/tasks/trash/page?${pageQuery(cursor)}`),
  restore: (taskId: string) => api.post<Task>(`/tasks/${taskId}/restore`),
  permanentDelete: (taskId: string) => api.del<void>(`/tasks/${taskId}/permanent`),
  getHistory: (taskId: string) => api.get<ServiceRecord[]>(`/tasks/${taskId}/history`),
  completeInstance: (taskId: string, scheduledDate: string) =>
    api.post<void>(`/tasks/${taskId}/complete-instance`, { scheduledDate }),
  skipInstance: (taskId: string, scheduledDate: string) =>
    api.post<void>(`/tasks/${taskId}/skip-instance`, { scheduledDate }),
  getReminders: (taskId: string) => api.get<ServiceRecord[]>(`/tasks/${taskId}/reminders`),
  createReminder: (taskId: string, type: string, offsetMinutes: number) =>
    api.post<void>(`/tasks/${taskId}/reminders`, { type, offsetMinutes }),
  deleteReminder: (taskId: string, reminderId: string) => api.del<void>(`/tasks/${taskId}/reminders/${reminderId}`),
  getDependencies: (taskId: string) => api.get<ServiceRecord[]>(`/tasks/${taskId}/dependencies`),
  addDependency: (taskId: string, dependsOnId: string) =>
    api.post<void>(`/tasks/${taskId}/dependencies`, { dependsOnId }),
  removeDependency: (taskId: string, dependencyId: string) =>
    api.del<void>(`/tasks/${taskId}/dependencies/${dependencyId}`),
};
