import { api } from './client';
import type { ServiceRecord } from './taskApi';

export const taskListApi = {
  list: () => api.get<ServiceRecord[]>('/task-lists'),
  create: (name: string, color: string) => api.post<ServiceRecord>('/task-lists', { name, color }),
  remove: (listId: string) => api.del<void>(`/task-lists/${listId}`),
};
