import { RECORD_KEYS } from '../clientState/clientState';

// Every window shows a queued creation under its local id. The window that sends it keeps the
// service's id beside the queue change, in the same commit, so every other window renames its copy
// the moment the creation leaves the queue, instead of showing it twice until its next load.

/** How long a landing is kept for windows to hear of it. */
export const LANDED_KEEP_MS = 30_000;

interface Landing {
  id: string;
  at: number;
}

const isLanding = (value: unknown): value is Landing =>
  typeof value === 'object' && value !== null && typeof (value as Landing).id === 'string' && typeof (value as Landing).at === 'number';

export const isLandedKey = (key: string) => key.startsWith(RECORD_KEYS.landedPrefix);

/** The record that says `localId` is now `serviceId` at the service. */
export const landedRecord = (localId: string, serviceId: string, at = Date.now()): Record<string, Landing> => ({
  [RECORD_KEYS.landedPrefix + localId]: { id: serviceId, at },
});

/** The renames among `keys` that `records` still holds, as [local id, service id]. */
export function landings(records: Record<string, unknown>, keys: readonly string[]): [string, string][] {
  return keys.filter(isLandedKey).flatMap((key) => {
    const value = records[key];
    return isLanding(value) ? [[key.slice(RECORD_KEYS.landedPrefix.length), value.id] as [string, string]] : [];
  });
}

/** Landings old enough that every window has heard of them, and unreadable ones. */
export function staleLandings(records: Record<string, unknown>, now = Date.now()): string[] {
  return Object.keys(records).filter((key) => {
    if (!isLandedKey(key)) return false;
    const value = records[key];
    return !isLanding(value) || now - value.at >= LANDED_KEEP_MS;
  });
}
