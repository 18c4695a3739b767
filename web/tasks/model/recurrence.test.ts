import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLocalDays, toDate } from './dates';
import { expandRecurringTasks, nextOccurrence, previousOccurrence } from './recurrence';
import { makeTask } from '../../lib/testing/taskFixture';
import type { RecurrenceRule, Task } from '../../lib/tasks/types';

const at = (y: number, m: number, day: number, h = 9, min = 30) => new Date(y, m - 1, day, h, min);

// Mon 14, Wed 16, Sun 20, Mon 21 December 2026.
describe('nextOccurrence', () => {
  it.each<[string, Date, RecurrenceRule, Date | null]>([
    ['daily', at(2026, 12, 16), { freq: 'daily' }, at(2026, 12, 17)],
    ['daily, interval 0 means 1', at(2026, 12, 16), { freq: 'daily', interval: 0 }, at(2026, 12, 17)],
    ['every third day across the month end', at(2026, 12, 30), { freq: 'daily', interval: 3 }, at(2027, 1, 2)],
    ['weekly [Mon, Wed] from Monday', at(2026, 12, 14), { freq: 'weekly', byweekday: [0, 2] }, at(2026, 12, 16)],
    ['weekly [Mon, Wed] from Wednesday', at(2026, 12, 16), { freq: 'weekly', byweekday: [0, 2] }, at(2026, 12, 21)],
    ['weekly [Sun] from Sunday', at(2026, 12, 20), { freq: 'weekly', byweekday: [6] }, at(2026, 12, 27)],
    ['weekly [Mon] ignores the interval', at(2026, 12, 16), { freq: 'weekly', byweekday: [0], interval: 2 }, at(2026, 12, 21)],
    ['weekly without weekdays', at(2026, 12, 16), { freq: 'weekly' }, at(2026, 12, 23)],
    ['weekly, empty weekdays, interval 2', at(2026, 12, 16), { freq: 'weekly', byweekday: [], interval: 2 }, at(2026, 12, 30)],
    ['weekly with no valid weekday', at(2026, 12, 16), { freq: 'weekly', byweekday: [9] }, null],
    ['monthly from 31 January rolls over to 3 March', at(2026, 1, 31), { freq: 'monthly' }, at(2026, 3, 3)],
    ['monthly from 31 January in a leap year gives 2 March', at(2028, 1, 31), { freq: 'monthly' }, at(2028, 3, 2)],
    ['monthly from 3 March', at(2026, 3, 3), { freq: 'monthly' }, at(2026, 4, 3)],
    ['every second month across the year end', at(2026, 12, 15), { freq: 'monthly', interval: 2 }, at(2027, 2, 15)],
    ['yearly from 29 February gives 1 March', at(2028, 2, 29), { freq: 'yearly' }, at(2029, 3, 1)],
    ['every fourth year from 29 February', at(2028, 2, 29), { freq: 'yearly', interval: 4 }, at(2032, 2, 29)],
    ['an unknown frequency', at(2026, 12, 16), { freq: 'hourly' } as unknown as RecurrenceRule, null],
  ])('%s', (_, from, rule, expected) => {
    expect(nextOccurrence(from, rule)).toEqual(expected);
  });
});

describe('previousOccurrence', () => {
  it.each<[string, Date, RecurrenceRule, Date | null]>([
    ['daily across the year start', at(2027, 1, 1), { freq: 'daily' }, at(2026, 12, 31)],
    ['every third day', at(2026, 12, 16), { freq: 'daily', interval: 3 }, at(2026, 12, 13)],
    ['weekly [Mon, Wed] from Wednesday', at(2026, 12, 16), { freq: 'weekly', byweekday: [0, 2] }, at(2026, 12, 14)],
    ['weekly [Mon, Wed] from Monday', at(2026, 12, 14), { freq: 'weekly', byweekday: [0, 2] }, at(2026, 12, 9)],
    ['weekly without weekdays, interval 2', at(2026, 12, 16), { freq: 'weekly', interval: 2 }, at(2026, 12, 2)],
    ['weekly with no valid weekday', at(2026, 12, 16), { freq: 'weekly', byweekday: [7] }, null],
    ['monthly from 31 March rolls over to 3 March', at(2026, 3, 31), { freq: 'monthly' }, at(2026, 3, 3)],
    ['monthly across the year start', at(2027, 1, 15), { freq: 'monthly' }, at(2026, 12, 15)],
    ['yearly from 29 February gives 1 March', at(2028, 2, 29), { freq: 'yearly' }, at(2027, 3, 1)],
    ['an unknown frequency', at(2026, 12, 16), { freq: 'hourly' } as unknown as RecurrenceRule, null],
  ])('%s', (_, from, rule, expected) => {
    expect(previousOccurrence(from, rule)).toEqual(expected);
  });
});

describe('expandRecurringTasks', () => {
  // Now: Wednesday 16 December 2026, 10:30 local; the board's window is today to today + 30 days.
  const NOW = new Date(2026, 11, 16, 10, 30);
  const T = toDate(NOW);
  const day = (n: number, hour = 10) => new Date(2026, 11, 16 + n, hour).toISOString();
  const window: [Date, Date] = [T, addLocalDays(T, 30)];
  const expand = (task: Task, [from, to] = window) => expandRecurringTasks([task], from, to);

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, Partial<Task>]>([
    ['without a rule', { dueDate: day(0) }],
    ['with a rule but no date to anchor it', { recurrenceRule: { freq: 'daily' } }],
    ['with a rule and an unreadable date', { dueDate: 'soon', recurrenceRule: { freq: 'daily' } }],
  ])('keeps a task %s as it is', (_, fields) => {
    const task = makeTask(fields);
    expect(expand(task)).toEqual([task]);
    expect(expand(task)[0]).toBe(task);
  });

  it('gives a daily task due ten days ago the master and 39 copies up to the window end', () => {
    const master = makeTask({ id: 'm', dueDate: day(-10), recurrenceRule: { freq: 'daily' } });
    const items = expand(master);
    expect(items).toHaveLength(40);
    expect(items[0]).toBe(master);
    expect(items[1]).toMatchObject({ id: 'm#1', dueDate: day(-9), startDate: day(-9) });
    expect(items[39]).toMatchObject({ id: 'm#39', dueDate: day(29) });
  });

  it.each<[string, RecurrenceRule, string[]]>([
    ['count 3', { freq: 'daily', count: 3 }, ['m', 'm#1', 'm#2']],
    ['count 1', { freq: 'daily', count: 1 }, ['m']],
    ['until on an occurrence, which is kept', { freq: 'daily', until: day(2) }, ['m', 'm#1', 'm#2']],
    ['until between occurrences', { freq: 'daily', until: day(2, 9) }, ['m', 'm#1']],
    ['count and until, the stricter wins', { freq: 'daily', until: day(5), count: 2 }, ['m', 'm#1']],
    ['weekly [Mon, Wed] from Wednesday', { freq: 'weekly', byweekday: [0, 2], count: 4 }, ['m', 'm#1', 'm#2', 'm#3']],
  ])('stops at %s', (_, rule, ids) => {
    const items = expand(makeTask({ id: 'm', dueDate: day(0), recurrenceRule: rule }));
    expect(items.map((t) => t.id)).toEqual(ids);
  });

  it('steps a weekly [Mon, Wed] rule through the listed days', () => {
    const items = expand(makeTask({ id: 'm', dueDate: day(0), recurrenceRule: { freq: 'weekly', byweekday: [0, 2], count: 4 } }));
    expect(items.map((t) => t.dueDate)).toEqual([day(0), day(5), day(7), day(12)]);
  });

  it('makes copies that are open, unpinned and otherwise like the master', () => {
    const master = makeTask({
      id: 'm', title: '晨跑', startDate: day(0, 9), dueDate: day(0), taskState: 'done', isPinned: true,
      tags: ['运动'], order: 4, recurrenceRule: { freq: 'daily', count: 2 },
    });
    const [first, copy] = expand(master);
    expect(first).toBe(master);
    expect(copy).toEqual({ ...master, id: 'm#1', startDate: day(1, 9), dueDate: day(1), taskState: 'todo', isPinned: false });
  });

  it('anchors on the start when there is no due time', () => {
    const items = expand(makeTask({ id: 'm', startDate: day(0), recurrenceRule: { freq: 'daily', count: 2 } }));
    expect(items[1]).toMatchObject({ id: 'm#1', startDate: day(1), dueDate: day(1) });
  });

  it('adds backward copies between the start and the anchor, earliest first', () => {
    const master = makeTask({ id: 'm', startDate: day(0), dueDate: day(14), recurrenceRule: { freq: 'weekly' } });
    const items = expand(master);
    expect(items.map((t) => [t.id, t.startDate, t.dueDate])).toEqual([
      ['m#P2', day(-14), day(0)],
      ['m#P1', day(-7), day(7)],
      ['m', day(0), day(14)],
      ['m#1', day(7), day(21)],
      ['m#2', day(14), day(28)],
    ]);
  });

  it.each<[string, RecurrenceRule, string[]]>([
    ['the window start', { freq: 'daily' }, ['m#P3', 'm#P2', 'm#P1', 'm', 'm#1']],
    ['an until before the anchor, keeping the master', { freq: 'daily', until: day(1) }, ['m']],
  ])('stops backward copies at %s', (_, rule, ids) => {
    const master = makeTask({ id: 'm', startDate: day(-5), dueDate: day(3), recurrenceRule: rule });
    expect(expand(master, [T, new Date(day(4))]).map((t) => t.id)).toEqual(ids);
  });

  it('keeps the master when it lies outside the window', () => {
    const master = makeTask({ id: 'm', dueDate: day(40), recurrenceRule: { freq: 'daily' } });
    expect(expand(master)).toEqual([master]);
  });

  it('concatenates the tasks in input order', () => {
    const a = makeTask({ id: 'a', dueDate: day(0), recurrenceRule: { freq: 'daily', count: 2 } });
    const b = makeTask({ id: 'b', dueDate: day(1) });
    expect(expandRecurringTasks([b, a, b], ...window).map((t) => t.id)).toEqual(['b', 'a', 'a#1', 'b']);
  });
});
