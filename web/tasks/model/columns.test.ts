import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { assignColumns } from './columns';
import { KANBAN_COLUMNS } from './enums';
import { local, makeTask } from '../../lib/testing/taskFixture';
import type { ColumnId, Task } from '../../lib/tasks/types';

// Now: Wednesday 16 December 2026, 10:30 local. T+7 is Wednesday 23 December.
const d = (day: number, hour = 0, minute = 0) => local(2026, 12, day, hour, minute);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 11, 16, 10, 30));
});
afterEach(() => vi.useRealTimers());

it('lists the four columns in board order', () => {
  expect(KANBAN_COLUMNS.map((c) => [c.id, c.title, c.color])).toEqual([
    ['today', '今天', '#EF4444'],
    ['tomorrow', '明天', '#3B82F6'],
    ['week', '最近7天', '#64748B'],
    ['later', '更远', '#94A3B8'],
  ]);
});

describe('assignColumns', () => {
  it.each<[string, Partial<Task>, ColumnId[]]>([
    ['done without a completion time', { taskState: 'done' }, ['later']],
    ['done today', { taskState: 'done', completedAt: d(16, 8), dueDate: d(1) }, ['today']],
    ['done yesterday', { taskState: 'done', completedAt: d(15, 23) }, ['week']],
    ['done six days ago', { taskState: 'done', completedAt: d(10, 0) }, ['week']],
    ['done seven days ago', { taskState: 'done', completedAt: d(9, 23, 59) }, ['later']],
    ['done with a completion time in the future', { taskState: 'done', completedAt: d(17, 9) }, ['later']],
  ])('%s', (_, fields, columns) => {
    expect(assignColumns(makeTask(fields))).toEqual(columns);
  });

  it.each<[string, Partial<Task>, ColumnId[]]>([
    ['open, due yesterday 23:59', { dueDate: d(15, 23, 59) }, ['week']],
    ['open, due seven days ago', { dueDate: d(9, 10) }, ['week']],
    ['open, due eight days ago', { dueDate: d(8, 10) }, ['later']],
    ['open, spanning from last week to yesterday', { startDate: d(1), dueDate: d(15, 12) }, ['week']],
    ['open, start plus duration ended three days ago', { startDate: d(13, 9), duration: 30 }, ['week']],
  ])('overdue: %s', (_, fields, columns) => {
    expect(assignColumns(makeTask(fields))).toEqual(columns);
  });

  it.each<[string, Partial<Task>, ColumnId[]]>([
    ['no dates', {}, ['later']],
    ['a duration alone', { duration: 60 }, ['later']],
    ['due earlier today', { dueDate: d(16, 8) }, ['today']],
    ['due tonight', { dueDate: d(16, 23, 59) }, ['today']],
    ['due tomorrow', { dueDate: d(17, 9) }, ['tomorrow']],
    ['due in two days', { dueDate: d(18, 0) }, ['week']],
    ['due in six days', { dueDate: d(22, 23, 59) }, ['week']],
    ['due in seven days', { dueDate: d(23, 0) }, ['later']],
    ['started last week, no end', { startDate: d(1) }, ['today']],
    ['starting in three days, no end', { startDate: d(19, 9) }, ['week']],
    ['start plus duration today', { startDate: d(16, 14), duration: 60 }, ['today']],
  ])('one date: %s', (_, fields, columns) => {
    expect(assignColumns(makeTask(fields))).toEqual(columns);
  });

  it.each<[string, Partial<Task>, ColumnId[]]>([
    ['today to in three days', { startDate: d(16, 9), dueDate: d(19, 18) }, ['today', 'tomorrow', 'week']],
    ['tomorrow to in ten days', { startDate: d(17, 9), dueDate: d(26, 18) }, ['tomorrow', 'week', 'later']],
    ['last week to today', { startDate: d(8), dueDate: d(16, 18) }, ['today']],
    ['last week to next month', { startDate: d(8), dueDate: local(2027, 1, 20) }, ['today', 'tomorrow', 'week', 'later']],
    ['within tomorrow', { startDate: d(17, 9), dueDate: d(17, 11) }, ['tomorrow']],
    ['in eight to nine days', { startDate: d(24), dueDate: d(25) }, ['later']],
    ['start after end, nothing fits', { startDate: d(19), dueDate: d(17) }, ['later']],
  ])('span: %s', (_, fields, columns) => {
    expect(assignColumns(makeTask(fields))).toEqual(columns);
  });

  it('reads the clock at each call', () => {
    const task = makeTask({ dueDate: d(17, 9) });
    expect(assignColumns(task)).toEqual(['tomorrow']);
    vi.setSystemTime(new Date(2026, 11, 17, 0, 0));
    expect(assignColumns(task)).toEqual(['today']);
  });

  it('takes an explicit clock', () => {
    expect(assignColumns(makeTask({ dueDate: d(17, 9) }), new Date(2026, 11, 15, 12))).toEqual(['week']);
  });
});
