import { api } from '../api/client';
import { probeDelay, useReachability } from '../api/reachability';
import { listenNative } from '../native';
import { useOfflineQueue } from './queue';
import type { QueuedOperation } from './queuedOperation';
import { isReplaying, processQueue, REFUSED_EVENT } from './replay';
import { taskStore } from './taskStoreLink';

const REPLAY_DELAY_MS = 500;
const RELOAD_DELAY_MS = 300;

const ids = (operations: readonly QueuedOperation[]) => new Set(operations.map((op) => op.id));

/**
 * Keeps `isOffline` in step with the network and the service, probes a service that stopped
 * answering (1 s, doubling to 60 s), replays the queue as soon as it answers again, and keeps this
 * window's tasks showing every queued change, whichever window made it.
 */
export function startOfflineSync(): () => void {
  const timers: number[] = [];
  let probeTimer: number | undefined;
  let probeAttempt = 0;
  let reloadTimer: number | undefined;
  const queue = () => useOfflineQueue.getState();

  const replaySoon = () => {
    timers.push(
      window.setTimeout(() => {
        processQueue().catch((error) => console.error('[desktopStore] processQueue failed:', error));
      }, REPLAY_DELAY_MS),
    );
  };

  const probe = () => {
    window.clearTimeout(probeTimer);
    probeTimer = undefined;
    if (!navigator.onLine || useReachability.getState().serviceReachable) {
      probeAttempt = 0;
      return;
    }
    probeTimer = window.setTimeout(async () => {
      probeAttempt += 1;
      // The client reports the outcome; an answer of any kind means the service is back.
      await api.get('/health', { skipAuth: true }).catch(() => undefined);
      if (!useReachability.getState().serviceReachable) probe();
    }, probeDelay(probeAttempt));
  };

  const apply = () => {
    const wasOffline = queue().isOffline;
    const offline = !navigator.onLine || !useReachability.getState().serviceReachable;
    queue().setOffline(offline);
    if (wasOffline && !offline) replaySoon();
    // Starts probing an unreachable service once; anything else stops and resets it.
    if (probeTimer === undefined || !offline) probe();
  };

  const reloadSoon = () => {
    window.clearTimeout(reloadTimer);
    reloadTimer = window.setTimeout(() => {
      if (isReplaying()) return; // the replay loads once it is done
      taskStore()
        .reload()
        .catch((error) => console.error('[offlineQueue] loadFromApi after replay failed:', error));
    }, RELOAD_DELAY_MS);
  };

  apply();
  // Operations left from an earlier session would otherwise wait for the next disconnection.
  if (navigator.onLine && queue().operations.length > 0) replaySoon();
  const unsubscribers = [
    useReachability.subscribe(apply),
    useOfflineQueue.subscribe(({ operations }, previous) => {
      if (operations === previous.operations) return;
      const now = ids(operations);
      const gone = previous.operations.filter((op) => !now.has(op.id));
      // Sent or refused by another window: only the service knows what became of it. This
      // window's own replay renames what landed and loads once it is done.
      if (gone.length > 0 && !isReplaying()) reloadSoon();
      taskStore().showQueued();
    }),
    listenNative(REFUSED_EVENT, (payload) => {
      const message = (payload as { message?: unknown } | null)?.message;
      if (typeof message === 'string') taskStore().tellRefused(message);
    }),
  ];
  window.addEventListener('online', apply);
  window.addEventListener('offline', apply);
  return () => {
    timers.forEach((timer) => window.clearTimeout(timer));
    window.clearTimeout(probeTimer);
    window.clearTimeout(reloadTimer);
    unsubscribers.forEach((unsubscribe) => unsubscribe());
    window.removeEventListener('online', apply);
    window.removeEventListener('offline', apply);
  };
}
