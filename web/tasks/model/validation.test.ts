import { describe, expect, it } from 'vitest';
import { validateRecurrence } from './validation';
import type { RecurrenceRule } from '../../lib/tasks/types';

const at = (m: number, day: number, h = 0, min = 0, y = 2026) => new Date(y, m - 1, day, h, min).toISOString();
const rule = (freq: string) => ({ freq }) as RecurrenceRule;

describe('validateRecurrence', () => {
  it.each<[string, RecurrenceRule | null, string | null, string | null, string | null]>([
    ['no rule, no dates', null, null, null, null],
    ['a rule without a start', rule('daily'), null, at(3, 5, 10), '重复任务必须同时设置开始时间和截止时间'],
    ['a rule without a due time', rule('weekly'), at(3, 5, 9), null, '重复任务必须同时设置开始时间和截止时间'],
    ['daily within one day', rule('daily'), at(3, 5, 0), at(3, 5, 23, 59), null],
    ['daily from 23:00 to 01:00', rule('daily'), at(3, 5, 23), at(3, 6, 1), '跨天任务不能按天重复'],
    ['weekly lasting just under seven days', rule('weekly'), at(3, 2, 9), at(3, 9, 8, 59), null],
    ['weekly lasting exactly seven days', rule('weekly'), at(3, 2, 9), at(3, 9, 9), '跨周任务不能按周重复'],
    ['monthly within the month', rule('monthly'), at(3, 1), at(3, 31, 23), null],
    ['monthly across a month end', rule('monthly'), at(1, 31, 22), at(2, 1, 2), '跨月任务不能按月重复'],
    ['monthly, same month of another year', rule('monthly'), at(3, 1), at(3, 2, 0, 0, 2027), '跨月任务不能按月重复'],
    ['yearly within the year', rule('yearly'), at(1, 1), at(12, 31, 23), null],
    ['yearly across new year', rule('yearly'), at(12, 31, 23), at(1, 1, 1, 0, 2027), '跨年任务不能按年重复'],
    ['an unknown frequency', rule('hourly'), at(1, 1), at(3, 1), null],
  ])('%s', (_, recurrenceRule, start, due, error) => {
    expect(validateRecurrence(recurrenceRule, start, due)).toEqual(error ? { valid: false, error } : { valid: true });
  });

  it('accepts Date objects as well as timestamps', () => {
    expect(validateRecurrence(rule('daily'), new Date(2026, 2, 5, 23), new Date(2026, 2, 6, 1))).toEqual({
      valid: false,
      error: '跨天任务不能按天重复',
    });
  });
});
