import { createJSONStorage, type PersistOptions, type PersistStorage, type StorageValue } from 'zustand/middleware';

const ENVELOPE_VERSION = 0;

// An envelope written by another version is left unapplied; the next change overwrites it.
function envelopeStorage<P>(): PersistStorage<P> | undefined {
  const json = createJSONStorage<P>(() => localStorage);
  if (!json) return undefined;
  const ofThisVersion = (value: StorageValue<P> | null) =>
    value && typeof value.version === 'number' && value.version !== ENVELOPE_VERSION ? null : value;
  return {
    ...json,
    getItem: (name) => {
      const envelope = json.getItem(name);
      return envelope && 'then' in envelope ? Promise.resolve(envelope).then(ofThisVersion) : ofThisVersion(envelope);
    },
  };
}

/**
 * Persist options for a state store: one local-storage value under `name` holding
 * {state, version: 0}, rewritten after every change and read back synchronously when
 * the store is created. Without usable local storage the store works in memory only.
 */
export function persistedEnvelope<S, P>(
  name: string,
  partialize: (state: S) => P,
  merge?: (persisted: unknown, current: S) => S,
): PersistOptions<S, P> {
  return {
    name,
    version: ENVELOPE_VERSION,
    storage: envelopeStorage<P>(),
    partialize,
    ...(merge ? { merge } : {}),
  };
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
