import { clientState, RECORD_KEYS } from '../clientState/clientState';

const timeAndRandom = () => `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 9).padEnd(7, '0')}`;

const newDeviceId = () =>
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : timeAndRandom();

let deviceId: string | null = null;

/**
 * Makes this installation's id durable before anything signs in with it: the stored one, else a
 * new one kept first (when two windows start together, the first kept wins for both).
 */
export async function keepDeviceId(stored: unknown): Promise<string> {
  if (typeof stored === 'string' && stored) return (deviceId = stored);
  const { value } = await clientState().compareAndSet(RECORD_KEYS.deviceId, null, newDeviceId());
  if (typeof value !== 'string' || !value) throw new Error('device id not kept');
  return (deviceId = value);
}

/** This installation's id, kept by `keepDeviceId` at start (asked for earlier, one is made and kept). */
export function getDeviceId(): string {
  if (!deviceId) {
    deviceId = newDeviceId();
    clientState()
      .compareAndSet(RECORD_KEYS.deviceId, null, deviceId)
      .catch((error) => console.error('[auth] keeping the device id failed:', error));
  }
  return deviceId;
}

/** For tests. */
export function forgetDeviceId(): void {
  deviceId = null;
}
