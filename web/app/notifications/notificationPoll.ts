import { useAuthStore } from '../../lib/account/authStore';
import type { User } from '../../lib/api/userApi';
import { notificationApi } from '../../lib/api/notificationApi';
import { electronAPI } from '../desktopBridge';
import { hasNotifications } from './notificationUser';

// Only the main window starts this poll: every window polls the same account, so with five
// pinned notes open one reminder would otherwise be raised six times.

export const POLL_INTERVAL_MS = 60000;
const MAX_PER_RUN = 3;

// What this document has raised; lost on reload, so unread ones come again after a restart.
const announced = new Set<string>();

async function announceNew(stillCurrent: () => boolean): Promise<void> {
  const preference = await notificationApi.getPreference();
  if (!stillCurrent() || preference?.pushEnabled === false) return;
  const { notifications } = await notificationApi.list();
  if (!stillCurrent()) return;
  const fresh = notifications.filter((n) => !n.isRead && !announced.has(n.id)).slice(0, MAX_PER_RUN);
  for (const notification of fresh) {
    if (!stillCurrent()) return;
    // Recorded before the send, so a run that overlaps this one cannot raise it again.
    announced.add(notification.id);
    await electronAPI.sendNativeNotification(notification.title, notification.body ?? '');
  }
}

/**
 * Raises a desktop notification for each new unread notification: at once, then every
 * 60 s, starting over whenever the signed-in user changes. Returns the stop.
 */
export function startNotificationPoll(): () => void {
  let generation = 0;
  let timer: ReturnType<typeof setInterval> | undefined;

  const restart = (user: User | null) => {
    generation += 1;
    clearInterval(timer);
    timer = undefined;
    if (!hasNotifications(user)) return;
    const mine = generation;
    let running = false;
    const run = async () => {
      if (running) return;
      running = true;
      try {
        await announceNew(() => mine === generation);
      } catch {
        // Silent: the next interval simply tries again.
      } finally {
        running = false;
      }
    };
    void run();
    timer = setInterval(() => void run(), POLL_INTERVAL_MS);
  };

  restart(useAuthStore.getState().user);
  const unsubscribe = useAuthStore.subscribe((state, previous) => {
    if (state.user !== previous.user) restart(state.user);
  });
  return () => {
    unsubscribe();
    generation += 1;
    clearInterval(timer);
  };
}
