import { api } from './client';

export interface ServiceNotification {
  id: string;
  title: string;
  body: string;
  isRead: boolean;
  createdAt: string;
}

export interface NotificationPage {
  notifications: ServiceNotification[];
  unreadCount: number;
}

export const notificationApi = {
  list: () => api.get<NotificationPage>('/notifications?limit=20&offset=0'),
  /** Without an id every notification is marked read. */
  markAsRead: (id?: string) => api.post<void>('/notifications/read', id === undefined ? {} : { id }),
  /** Without an id every notification is deleted. */
  delete: (id?: string) => api.del<void>(id === undefined ? '/notifications' : `/notifications?id=${encodeURIComponent(id)}`),
  getPreference: () => api.get<{ pushEnabled: boolean }>('/notifications/preference'),
};
