import { api } from './client';

/** A task as the service answers it; its fields are the task model's. */
export interface ServiceTask {
  id: string;
  [field: string]: unknown;
}

export interface ServiceRecord {
  id: string;
  [field: string]: unknown;
}

export const taskApi = {
  list: () => api.get<ServiceTask[]>('/tasks?limit=500'),
  create: (fields: Record<string, unknown>) => api.post<ServiceTask>('/tasks', fields),
  update: (taskId: string, changes: Record<string, unknown>) => api.patch<void>(`/tasks/${taskId}`, changes),
  remove: (taskId: string) => api.del<void>(`/tasks/${taskId}`),
  listTrash: () => api.get<ServiceTask[]>('/tasks/trash?limit=500'),
  restore: (taskId: string) => api.post<ServiceTask>(`/tasks/${taskId}/restore`),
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
