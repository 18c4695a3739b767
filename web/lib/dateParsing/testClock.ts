import { afterEach, beforeEach, vi } from 'vitest';

/** A local date-time; month from 1. */
export const at = (year: number, month: number, day: number, hour = 9, minute = 0, second = 0) =>
  new Date(year, month - 1, day, hour, minute, second);

/** Wednesday 16 December 2026, 10:30:15 local time. */
export const WEDNESDAY = at(2026, 12, 16, 10, 30, 15);

/** Fakes the clock at `now` for every test of the calling suite. */
export function useNow(now: Date): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());
}
