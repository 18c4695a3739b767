import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getToday, startOfLocalDay, subscribeToday } from './today';

const at = (month: number, day: number, hour = 0, minute = 0, second = 0, ms = 0) =>
  new Date(2026, month - 1, day, hour, minute, second, ms);
const dayOf = (month: number, day: number) => at(month, day).getTime();

let days: number[] = [];
let unsubscribe = () => undefined as void;

/** Starts the clock at `now` with one listener that writes down each new day. */
function startAt(now: Date) {
  vi.setSystemTime(now);
  days = [];
  unsubscribe = subscribeToday(() => days.push(getToday()));
}

function setVisibility(state: DocumentVisibilityState) {
  vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(state);
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  unsubscribe();
  vi.useRealTimers();
});

describe('today', () => {
  it('changes at local midnight and not a moment before', () => {
    startAt(at(12, 16, 23, 59, 30));
    vi.advanceTimersByTime(29_999);
    expect(getToday()).toBe(dayOf(12, 16));
    expect(days).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(getToday()).toBe(dayOf(12, 17));
    expect(days).toEqual([dayOf(12, 17)]);
  });

  // Asleep from 23:00 (or 23:59:30) of the 16th to 07:00 of the 18th: the wall clock jumps, no timer runs.
  it.each<[string, Date, () => void]>([
    ['the window is shown again', at(12, 16, 23), () => setVisibility('visible')],
    ['the window is focused', at(12, 16, 23), () => window.dispatchEvent(new Event('focus'))],
    ['the coarse check runs', at(12, 16, 23), () => vi.advanceTimersByTime(60_000)],
    // Timers count awake time: the midnight timeout, due in 30 s, fires 30 s after the wake.
    ['the late midnight timeout fires', at(12, 16, 23, 59, 30), () => vi.advanceTimersByTime(30_000)],
  ])('after a sleep over two midnights, moves to the right day when %s', (_name, asleep, wake) => {
    startAt(asleep);
    vi.setSystemTime(at(12, 18, 7));
    expect(days).toEqual([]);
    wake();
    expect(getToday()).toBe(dayOf(12, 18));
    expect(days).toEqual([dayOf(12, 18)]);
  });

  it('does not look at the day when the window is hidden', () => {
    startAt(at(12, 16, 23, 0, 0));
    vi.setSystemTime(at(12, 17, 7, 0, 0));
    setVisibility('hidden');
    expect(days).toEqual([]);
  });

  it('tells nobody while the day stays the same', () => {
    startAt(at(12, 16, 0, 0, 1));
    vi.advanceTimersByTime(23 * 3_600_000);
    window.dispatchEvent(new Event('focus'));
    expect(days).toEqual([]);
  });

  it('runs no timer once the last listener has left, and still answers the current day', () => {
    startAt(at(12, 16, 12));
    expect(vi.getTimerCount()).toBe(2);
    unsubscribe();
    expect(vi.getTimerCount()).toBe(0);
    vi.setSystemTime(at(12, 20, 9));
    expect(getToday()).toBe(dayOf(12, 20));
  });
});

describe('today where the clocks change', () => {
  // New York: Sunday 8 March 2026 lasts 23 hours, Sunday 1 November 2026 lasts 25.
  const outerZone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'America/New_York';
  });
  afterAll(() => {
    if (outerZone === undefined) delete process.env.TZ;
    else process.env.TZ = outerZone;
  });

  it.each([
    ['a 23-hour day', 3, 8, 23],
    ['a 25-hour day', 11, 1, 25],
  ])('%s ends at local midnight', (_name, month, day, hours) => {
    expect(dayOf(month, day + 1) - dayOf(month, day)).toBe(hours * 3_600_000);
    // Twenty seconds past the minute, so the coarse check cannot stand in for the midnight timeout.
    startAt(at(month, day, 0, 30, 20));
    vi.advanceTimersByTime(dayOf(month, day + 1) - Date.now() - 1);
    expect(getToday()).toBe(dayOf(month, day));
    vi.advanceTimersByTime(1);
    expect(getToday()).toBe(dayOf(month, day + 1));
    expect(days).toEqual([dayOf(month, day + 1)]);
  });

  it('takes the start of a 23-hour day from the local calendar', () => {
    expect(startOfLocalDay(at(3, 8, 22, 30).getTime())).toBe(dayOf(3, 8));
    expect(new Date(startOfLocalDay(at(3, 9, 0, 30).getTime())).getHours()).toBe(0);
  });
});
