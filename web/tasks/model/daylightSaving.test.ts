import { afterAll, describe, expect, it } from 'vitest';
import { assignColumns } from './columns';
import { addLocalDays, getOverdueDays, toDate } from './dates';
import { expandRecurringTasks, nextOccurrence, previousOccurrence } from './recurrence';
import { makeTask } from '../../lib/testing/taskFixture';
import { validateRecurrence } from './validation';

// New York moves its clocks forward on Sunday 8 March 2026 (a 23-hour day) and back on Sunday
// 1 November 2026 (a 25-hour day). The zone is set here so these cases run whatever TZ the suite has.
// Set before any case below builds its dates.
const outerZone = process.env.TZ;
process.env.TZ = 'America/New_York';
afterAll(() => {
  if (outerZone === undefined) delete process.env.TZ;
  else process.env.TZ = outerZone;
});

const HOUR = 3_600_000;
const at = (m: number, d: number, h = 0, min = 0) => new Date(2026, m - 1, d, h, min);

it('runs in a zone with daylight saving', () => {
  expect(at(3, 9).getTime() - at(3, 8).getTime()).toBe(23 * HOUR);
  expect(at(11, 2).getTime() - at(11, 1).getTime()).toBe(25 * HOUR);
});

describe('stepping keeps the local clock time', () => {
  it.each([
    ['daily into summer time', at(3, 7, 10), { freq: 'daily' } as const, at(3, 8, 10), 23],
    ['daily into winter time', at(10, 31, 10), { freq: 'daily' } as const, at(11, 1, 10), 25],
    ['weekly across the change', at(3, 2, 9, 30), { freq: 'weekly' } as const, at(3, 9, 9, 30), 7 * 24 - 1],
    ['monthly across the change', at(2, 15, 8), { freq: 'monthly' } as const, at(3, 15, 8), 28 * 24 - 1],
  ])('%s', (_, from, rule, expected, hours) => {
    const next = nextOccurrence(from, rule);
    expect(next).toEqual(expected);
    expect((next!.getTime() - from.getTime()) / HOUR).toBe(hours);
    expect(previousOccurrence(expected, rule)).toEqual(from);
  });

  it('expands a daily task over the change at the same clock time', () => {
    const task = makeTask({ id: 'm', dueDate: at(3, 6, 7).toISOString(), recurrenceRule: { freq: 'daily' } });
    const items = expandRecurringTasks([task], at(3, 6), at(3, 11));
    expect(items.map((t) => new Date(t.dueDate!).getHours())).toEqual([7, 7, 7, 7, 7]);
    expect(items.map((t) => new Date(t.dueDate!).getDate())).toEqual([6, 7, 8, 9, 10]);
  });

  it('adds calendar days and finds local midnight on the short day', () => {
    expect(addLocalDays(at(3, 7, 2, 30), 1)).toEqual(at(3, 8, 3, 30));
    expect(toDate(at(3, 8, 12))).toEqual(at(3, 8));
  });
});

describe('days are calendar days', () => {
  it.each([
    ['after the 23-hour day', at(3, 8, 9), at(3, 9), 1],
    ['after the 25-hour day', at(11, 1, 9), at(11, 2), 1],
    ['a week across the change', at(3, 5, 9), at(3, 12), 7],
  ])('overdue days %s', (_, due, today, days) => {
    expect(getOverdueDays(makeTask({ dueDate: due.toISOString() }), today)).toBe(days);
  });

  it.each([
    ['tomorrow after the short day', at(3, 9, 23, 30), ['tomorrow']],
    ['six days on is still this week', at(3, 14, 23, 59), ['week']],
    ['seven days on is later', at(3, 15, 0, 30), ['later']],
    ['due seven days ago is this week', at(3, 1, 0, 30), ['week']],
  ])('columns seen on the short day: %s', (_, due, columns) => {
    expect(assignColumns(makeTask({ dueDate: due.toISOString() }), at(3, 8, 10))).toEqual(columns);
  });

  it('accepts a daily recurrence filling the short day', () => {
    expect(validateRecurrence({ freq: 'daily' }, at(3, 8, 0, 0), at(3, 8, 23, 59))).toEqual({ valid: true });
  });

  it.each([
    ['a full local week of 167 hours', at(3, 9, 9), { valid: false, error: '跨周任务不能按周重复' }],
    ['a minute short of it', at(3, 9, 8, 59), { valid: true }],
  ])('weekly recurrence across the change: %s', (_, due, result) => {
    expect(validateRecurrence({ freq: 'weekly' }, at(3, 2, 9), due)).toEqual(result);
  });
});
