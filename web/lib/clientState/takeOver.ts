import { fromOldPendingOperation } from '../offline/queuedOperation';
import { isPlainObject } from '../persistedStore';
import type { ClientStateBackend } from './backend';
import { RECORD_KEYS } from './clientState';

// Earlier versions kept these in local storage. They are copied once into the shell's store; a
// record already there wins, and a queued operation is appended once (by its id), so two windows
// starting together, or a copy cut off half way and run again, lose and double nothing.
export const OLD_KEYS = {
  deviceId: 'corvane_device_id',
  auth: 'corvane-auth-web',
  desktop: 'corvane-desktop-store',
} as const;

function envelopeState(storage: Storage, key: string): Record<string, unknown> {
  try {
    const value = JSON.parse(storage.getItem(key) ?? 'null') as unknown;
    return isPlainObject(value) && isPlainObject(value.state) ? value.state : {};
  } catch {
    return {};
  }
}

export async function takeOverLocalStorage(state: ClientStateBackend, storage: Storage | null = safeLocalStorage()): Promise<void> {
  if (!storage) return;
  const { records } = await state.load();
  if (records[RECORD_KEYS.takenOver]) return;
  const keepIfAbsent = (key: string, value: unknown) => state.compareAndSet(key, null, value);

  const deviceId = storage.getItem(OLD_KEYS.deviceId);
  if (deviceId) await keepIfAbsent(RECORD_KEYS.deviceId, deviceId);
  const { user } = envelopeState(storage, OLD_KEYS.auth);
  if (isPlainObject(user) && typeof user.id === 'string') await keepIfAbsent(RECORD_KEYS.user, user);
  const desktop = envelopeState(storage, OLD_KEYS.desktop);
  if (isPlainObject(desktop.stickyNotes)) {
    for (const [taskId, note] of Object.entries(desktop.stickyNotes)) {
      if (isPlainObject(note)) await keepIfAbsent(RECORD_KEYS.stickyPrefix + taskId, note);
    }
  }
  if (Array.isArray(desktop.pendingOperations)) {
    for (const old of desktop.pendingOperations) {
      const entry = fromOldPendingOperation(old);
      if (entry) await state.append(entry);
      else console.warn('[clientState] an unreadable queued change of an earlier version was left out');
    }
  }
  await state.put(RECORD_KEYS.takenOver, { at: new Date().toISOString() });
  // The device id stays: an earlier version started again still finds it.
  storage.removeItem(OLD_KEYS.auth);
  storage.removeItem(OLD_KEYS.desktop);
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
