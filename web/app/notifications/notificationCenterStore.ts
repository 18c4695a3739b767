import { create } from 'zustand';
import { useAuthStore } from '../../lib/account/authStore';
import { errorMessage } from '../../lib/api/errors';
import { NOTIFICATION_PAGE_SIZE, notificationApi, type ServiceNotification } from '../../lib/api/notificationApi';
import { isStreamLive } from '../../lib/live/liveStatus';
import { hasNotifications } from './notificationUser';

/** While the live stream is down, the centre asks this often instead. */
export const CENTER_REFRESH_MS = 30000;

export interface NotificationCenterState {
  notifications: ServiceNotification[];
  unreadCount: number;
  isLoading: boolean;
  error: string | null;
  /** Fetches the first page; does nothing while no account is signed in. */
  load(): Promise<void>;
  /** Shows a notification the service has just announced, once. */
  receive(notification: ServiceNotification): void;
  /** Forgets everything shown, and any answer still on its way. */
  clear(): void;
  /** Without an id every notification is marked read. */
  markAsRead(id?: string): Promise<void>;
  /** Without an id every notification is deleted. */
  deleteNotification(id?: string): Promise<void>;
}

const EMPTY = { notifications: [], unreadCount: 0, isLoading: false, error: null } satisfies Partial<NotificationCenterState>;

// Bumped by `clear`: an answer meant for a user who has since signed out or switched is dropped.
let generation = 0;

export const useNotificationCenterStore = create<NotificationCenterState>()((set) => {
  /** Runs `apply` only when nothing cleared the centre since `started`. */
  const unlessCleared = (started: number, apply: () => void) => {
    if (started === generation) apply();
  };

  return {
    ...EMPTY,

    load: async () => {
      if (!hasNotifications(useAuthStore.getState().user)) return;
      const started = generation;
      set({ isLoading: true, error: null });
      try {
        const page = await notificationApi.list();
        if (!Array.isArray(page?.notifications)) throw new Error('加载失败');
        unlessCleared(started, () => set({ notifications: page.notifications, unreadCount: page.unreadCount }));
      } catch (error) {
        unlessCleared(started, () => set({ error: errorMessage(error) || '加载失败' }));
      } finally {
        unlessCleared(started, () => set({ isLoading: false }));
      }
    },

    receive: (notification) => {
      if (!hasNotifications(useAuthStore.getState().user)) return;
      set(({ notifications, unreadCount }) =>
        notifications.some((n) => n.id === notification.id)
          ? {}
          : {
              notifications: [notification, ...notifications].slice(0, NOTIFICATION_PAGE_SIZE),
              unreadCount: unreadCount + (notification.isRead ? 0 : 1),
            },
      );
    },

    clear: () => {
      generation += 1;
      set(EMPTY);
    },

    markAsRead: async (id) => {
      const started = generation;
      try {
        await notificationApi.markAsRead(id);
      } catch (error) {
        console.error('[NotificationCenter] mark as read failed:', error);
        return;
      }
      unlessCleared(started, () =>
        set(({ notifications, unreadCount }) => {
          if (id === undefined) {
            return { notifications: notifications.map((n) => ({ ...n, isRead: true })), unreadCount: 0 };
          }
          // A second click before the first answer must not lower the count twice.
          const wasUnread = notifications.some((n) => n.id === id && !n.isRead);
          return {
            notifications: notifications.map((n) => (n.id === id ? { ...n, isRead: true } : n)),
            unreadCount: wasUnread ? Math.max(0, unreadCount - 1) : unreadCount,
          };
        }),
      );
    },

    deleteNotification: async (id) => {
      const started = generation;
      try {
        await notificationApi.delete(id);
      } catch (error) {
        console.error('[NotificationCenter] delete notification failed:', error);
        return;
      }
      unlessCleared(started, () =>
        set(({ notifications, unreadCount }) => {
          if (id === undefined) return { notifications: [], unreadCount: 0 };
          const wasUnread = notifications.some((n) => n.id === id && !n.isRead);
          return {
            notifications: notifications.filter((n) => n.id !== id),
            unreadCount: wasUnread ? Math.max(0, unreadCount - 1) : unreadCount,
          };
        }),
      );
    },
  };
});

const center = () => useNotificationCenterStore.getState();

/**
 * Loads as soon as an account signs in or another one takes its place, then every 30 s while the
 * live stream is down (while it is up, it tells the centre); empties the centre when none is
 * signed in. Returns the stop.
 */
export function followSignedInUser(): () => void {
  let userId: string | null = null;
  let timer: ReturnType<typeof setInterval> | undefined;

  const follow = (user: Parameters<typeof hasNotifications>[0]) => {
    const next = hasNotifications(user) ? user.id : null;
    if (next === userId) return;
    userId = next;
    clearInterval(timer);
    center().clear();
    if (next === null) return;
    void center().load();
    timer = setInterval(() => {
      if (!isStreamLive()) void center().load();
    }, CENTER_REFRESH_MS);
  };

  follow(useAuthStore.getState().user);
  const unsubscribe = useAuthStore.subscribe(({ user }) => follow(user));
  return () => {
    unsubscribe();
    clearInterval(timer);
    center().clear();
  };
}
