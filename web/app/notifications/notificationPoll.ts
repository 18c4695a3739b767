import { useAuthStore } from '../../lib/account/authStore';
import { isStreamLive, useLiveStatus } from '../../lib/live/liveStatus';
import { raiseFromPage } from './desktopNotices';
import { hasNotifications } from './notificationUser';

// The fallback for the live stream, which raises reminders the moment they fire: while it is
// down, new unread notifications are looked for every minute. Only the main window runs it:
// every window would ask for the same account, and one reminder would be raised once per window.

export const POLL_INTERVAL_MS = 60000;
/** Time for the stream to connect (at start, or after a drop) before the poll stands in for it. */
export const FALLBACK_DELAY_MS = 5000;

/**
 * Raises a desktop notification for each new unread notification, three at most a run, while
 * the live stream is down: 5 s after it went down (or after the start), then every 60 s,
 * starting over whenever the signed-in user changes. Returns the stop.
 */
export function startNotificationPoll(): () => void {
  let generation = 0;
  let first: ReturnType<typeof setTimeout> | undefined;
  let timer: ReturnType<typeof setInterval> | undefined;

  const restart = () => {
    generation += 1;
    clearTimeout(first);
    clearInterval(timer);
    first = timer = undefined;
    if (!hasNotifications(useAuthStore.getState().user) || isStreamLive()) return;
    const mine = generation;
    let running = false;
    const run = async () => {
      if (running) return;
      running = true;
      try {
        await raiseFromPage(() => mine === generation);
      } catch {
        // Silent: the next interval simply tries again.
      } finally {
        running = false;
      }
    };
    first = setTimeout(() => {
      void run();
      timer = setInterval(() => void run(), POLL_INTERVAL_MS);
    }, FALLBACK_DELAY_MS);
  };

  restart();
  const unsubscribers = [
    useAuthStore.subscribe((state, previous) => {
      if (state.user !== previous.user) restart();
    }),
    useLiveStatus.subscribe((state, previous) => {
      if (state.live !== previous.live) restart();
    }),
  ];
  return () => {
    unsubscribers.forEach((unsubscribe) => unsubscribe());
    generation += 1;
    clearTimeout(first);
    clearInterval(timer);
  };
}
