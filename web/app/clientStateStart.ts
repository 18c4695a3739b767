import { keepDeviceId } from '../lib/account/deviceId';
import { showStoredUser } from '../lib/account/authStore';
import { clientState, loadClientState, RECORD_KEYS } from '../lib/clientState/clientState';
import { takeOverLocalStorage } from '../lib/clientState/takeOver';
import { useOfflineQueue } from '../lib/offline/queue';
import { useDesktopStore } from '../tasks/desktopStore';
import { useTaskStore } from '../tasks/taskStore';

const isPin = (key: string) => key.startsWith(RECORD_KEYS.stickyPrefix);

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

  return clientState().subscribe((change) => {
    if (change.queue) useOfflineQueue.getState().reload().catch((error) => console.error('[clientState] reading the queue failed:', error));
    if (change.keys.some(isPin)) {
      clientState()
        .load()
        .then(({ records: now }) => useDesktopStore.getState().showStoredPins(now))
        .catch((error) => console.error('[clientState] reading the pins failed:', error));
    }
  });
}
