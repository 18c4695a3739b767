import { keepDeviceId } from '../lib/account/deviceId';
import { showStoredUser } from '../lib/account/authStore';
import { clientState, loadClientState, RECORD_KEYS } from '../lib/clientState/clientState';
import { takeOverLocalStorage } from '../lib/clientState/takeOver';
import { isLandedKey, LANDED_KEEP_MS, landings, staleLandings } from '../lib/offline/landed';
import { useOfflineQueue } from '../lib/offline/queue';
import { taskStore } from '../lib/offline/taskStoreLink';
import { useDesktopStore } from '../tasks/desktopStore';
import { useTaskStore } from '../tasks/taskStore';

const isPin = (key: string) => key.startsWith(RECORD_KEYS.stickyPrefix);

const forget = (keys: readonly string[]) => {
  if (keys.length === 0) return;
  clientState()
    .apply({ records: Object.fromEntries(keys.map((key) => [key, null])) })
    .catch((error) => console.error('[clientState] removing landings failed:', error));
};

/**
 * Restores what the shell keeps (device id, user, pins, queued changes) before the first render,
 * then follows the changes any window makes. The device id is kept before anything can sign in
 * with it, so a crash right after the first start comes back as the same guest.
 */
export async function restoreClientState(): Promise<() => void> {
  const { records, queue } = await loadClientState(takeOverLocalStorage);
  await keepDeviceId(records[RECORD_KEYS.deviceId]);
  showStoredUser(records[RECORD_KEYS.user]);
  useDesktopStore.getState().showStoredPins(records);
  useOfflineQueue.getState().show(queue);
  useTaskStore.getState().showPendingOperations();
  // Left by windows that closed before removing them.
  forget(staleLandings(records));

  const timers = new Set<number>();
  const forgetLater = () => {
    const timer = window.setTimeout(() => {
      timers.delete(timer);
      clientState()
        .load()
        .then(({ records: now }) => forget(staleLandings(now)))
        .catch(() => undefined);
    }, LANDED_KEEP_MS);
    timers.add(timer);
  };
  const unsubscribe = clientState().subscribe((change) => {
    const landed = change.keys.filter(isLandedKey);
    if (change.queue || landed.length > 0) {
      clientState()
        .load()
        .then(({ records: now, queue: queued }) => {
          // Together: a creation leaves the queue and its copy takes the service's id at once.
          useOfflineQueue.getState().show(queued);
          const renames = landings(now, landed);
          for (const [localId, serviceId] of renames) taskStore().renameLocalRecord(localId, serviceId);
          if (renames.length > 0) forgetLater();
        })
        .catch((error) => console.error('[clientState] reading the queue failed:', error));
    }
    if (change.keys.some(isPin)) {
      clientState()
        .load()
        .then(({ records: now }) => useDesktopStore.getState().showStoredPins(now))
        .catch((error) => console.error('[clientState] reading the pins failed:', error));
    }
  });
  return () => {
    unsubscribe();
    timers.forEach((timer) => window.clearTimeout(timer));
  };
}
