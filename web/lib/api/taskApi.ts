import type { Task } from '../tasks/types';
import { api } from './client';

export interface ServiceRecord {
  id: string;
  [field: string]: unknown;
}

export const taskApi = {
  list: () => api.get<Task[]>('/tasks?limit=500'),
  get: (taskId: string) => api.get<Task>(`/tasks/${taskId}`),
  create: (fields: Record<string, unknown>) => api.post<Task>('/tasks', fields),
  update: (taskId: string, changes: Record<string, unknown>) => api.patch<void>(`/tasks/${taskId}`, changes),
  remove: (taskId: string) => api.del<void>(`/tasks/${taskId}`),
  listTrash: () => api.get<Task[]>('/tasks/trash?limit=500'),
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
