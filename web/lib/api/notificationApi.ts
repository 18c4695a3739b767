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

/** The first page is all any page shows. */
export const NOTIFICATION_PAGE_SIZE = 20;

export const notificationApi = {
  list: () => api.get<NotificationPage>(`/notifications?limit=${NOTIFICATION_PAGE_SIZE}&offset=0`),
  /** Without an id every notification is marked read. */
  markAsRead: (id?: string) => api.post<void>('/notifications/read', id === undefined ? {} : { id }),
  /** Without an id every notification is deleted. */
  delete: (id?: string) => api.del<void>(id === undefined ? '/notifications' : `/notifications?id=${encodeURIComponent(id)}`),
  getPreference: () => api.get<{ pushEnabled: boolean }>('/notifications/preference'),
};

/** A notification record as the service lists it, or null for anything not shaped like one. */
export function asNotification(value: unknown): ServiceNotification | null {
  if (typeof value !== 'object' || value === null) return null;
  const n = value as Record<string, unknown>;
  const valid =
    typeof n.id === 'string' &&
    n.id !== '' &&
    typeof n.title === 'string' &&
    (n.body === undefined || n.body === null || typeof n.body === 'string') &&
    typeof n.isRead === 'boolean' &&
    typeof n.createdAt === 'string';
  return valid ? (value as ServiceNotification) : null;
}
