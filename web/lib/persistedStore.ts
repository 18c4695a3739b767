import { createJSONStorage, type PersistOptions } from 'zustand/middleware';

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
    version: 0,
    storage: createJSONStorage<P>(() => localStorage),
    partialize,
    ...(merge ? { merge } : {}),
  };
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
