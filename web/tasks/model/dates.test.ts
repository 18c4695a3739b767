import { describe, expect, it } from 'vitest';
import { getEffectiveDueDate, getOverdueDays, toDate, toIsoString } from './dates';
import { local, makeTask } from '../../lib/testing/taskFixture';
import type { Task } from '../../lib/tasks/types';

// Wednesday 16 December 2026; every case is written in local time.
const TODAY = new Date(2026, 11, 16);
const d = (day: number, hour = 0, minute = 0) => local(2026, 12, day, hour, minute);

describe('toDate', () => {
  it.each([
    [new Date(2026, 11, 16, 23, 59, 59, 999)],
    [new Date(2026, 11, 16, 0, 0, 0, 0)],
    [d(16, 10, 30)],
    [new Date(2026, 11, 16, 12).getTime()],
  ])('gives local midnight of the day of %j', (input) => {
    expect(toDate(input)).toEqual(TODAY);
  });
});

describe('getEffectiveDueDate', () => {
  it.each<[string, Partial<Task>, string | null]>([
    ['the due time when set', { dueDate: d(18, 9), startDate: d(17, 9), duration: 30 }, d(18, 9)],
    ['start plus duration without a due time', { startDate: d(17, 9), duration: 90 }, d(17, 10, 30)],
    ['nothing for a zero duration', { startDate: d(17, 9), duration: 0 }, null],
    ['nothing for a duration alone', { duration: 60 }, null],
    ['nothing for a start alone', { startDate: d(17, 9) }, null],
  ])('%s', (_, fields, expected) => {
    expect(getEffectiveDueDate(makeTask(fields))?.toISOString() ?? null).toBe(expected);
  });
});

describe('getOverdueDays as of the start of today', () => {
  it.each<[string, Partial<Task>, number | null]>([
    ['due yesterday 23:59 is 1 day', { dueDate: d(15, 23, 59) }, 1],
    ['due yesterday 00:00 is 1 day', { dueDate: d(15) }, 1],
    ['due eight days ago is 8 days', { dueDate: d(8, 10) }, 8],
    ['due at midnight today is not overdue', { dueDate: d(16) }, null],
    ['due earlier today is not overdue', { dueDate: d(16, 8) }, null],
    ['due tomorrow is not overdue', { dueDate: d(17, 9) }, null],
    ['done is never overdue', { dueDate: d(1), taskState: 'done' }, null],
    ['other states count as open', { dueDate: d(14), taskState: 'cancelled' }, 2],
    ['no end is never overdue', { startDate: d(1) }, null],
    ['start plus duration that ended yesterday', { startDate: d(15, 22), duration: 60 }, 1],
    ['start plus duration that runs into today', { startDate: d(15, 23, 30), duration: 60 }, null],
  ])('%s', (_, fields, expected) => {
    expect(getOverdueDays(makeTask(fields), TODAY)).toBe(expected);
  });
});

describe('toIsoString', () => {
  it.each([
    0,
    Date.UTC(2026, 11, 16, 2, 30, 15, 7),
    Date.UTC(2028, 1, 29, 23, 59, 59, 999),
    Date.UTC(2000, 11, 31),
    Date.UTC(2100, 2, 1, 0, 0, 0, 50),
    Date.UTC(9999, 11, 31, 23, 59, 59, 999),
    Date.UTC(10000, 0, 1),
    Date.UTC(1969, 11, 31, 23, 59, 59, 999),
  ])('writes %i as Date#toISOString does', (ms) => {
    expect(toIsoString(ms)).toBe(new Date(ms).toISOString());
  });

  it('agrees with Date#toISOString over four centuries of days', () => {
    const mismatches: number[] = [];
    for (let ms = Date.UTC(1970, 0, 1); ms < Date.UTC(2370, 0, 1); ms += 86_400_000 + 3_723_001) {
      if (toIsoString(ms) !== new Date(ms).toISOString()) mismatches.push(ms);
    }
    expect(mismatches).toEqual([]);
  });
});
