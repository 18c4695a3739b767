export const DEVICE_ID_KEY = 'corvane_device_id';

const timeAndRandom = () => `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 9).padEnd(7, '0')}`;

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

/** This installation's id, created once and shared by all windows through local storage. */
export function getDeviceId(): string {
  const storage = localStorageOrNull();
  if (!storage) return `tmp-${timeAndRandom()}`;
  const stored = storage.getItem(DEVICE_ID_KEY);
  if (stored) return stored;
  const id = typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : timeAndRandom();
  try {
    storage.setItem(DEVICE_ID_KEY, id);
  } catch (error) {
    console.error('[auth] storing the device id failed:', error);
  }
  return id;
}
