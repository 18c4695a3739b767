import { describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistedEnvelope } from './persistedStore';

interface Counter {
  count: number;
  label: string;
  bump(): void;
}

function makeStore() {
  return create<Counter>()(
    persist(
      (set) => ({ count: 0, label: 'initial', bump: () => set(({ count }) => ({ count: count + 1 })) }),
      persistedEnvelope<Counter, Pick<Counter, 'count'>>('test-store', ({ count }) => ({ count })),
    ),
  );
}

const envelopeOf = () => JSON.parse(localStorage.getItem('test-store') ?? 'null');

describe('persisted-state envelope', () => {
  it('restores the stored fields over the initial values at creation', () => {
    localStorage.setItem('test-store', JSON.stringify({ state: { count: 7 }, version: 0 }));
    expect(makeStore().getState()).toMatchObject({ count: 7, label: 'initial' });
  });

  it('writes {state, version: 0} with the selected fields after a change', () => {
    makeStore().getState().bump();
    expect(envelopeOf()).toEqual({ state: { count: 1 }, version: 0 });
  });

  it('ignores an envelope of another version, then overwrites it on the next change', () => {
    const log = vi.spyOn(console, 'error');
    localStorage.setItem('test-store', JSON.stringify({ state: { count: 7 }, version: 1 }));
    const store = makeStore();
    expect(store.getState().count).toBe(0);
    store.getState().bump();
    expect(envelopeOf()).toEqual({ state: { count: 1 }, version: 0 });
    expect(log).not.toHaveBeenCalled();
  });
});
