import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { boardColumns, boardView, countSubtasks, kanbanColumnTasks, overdueColumnTasks, type BoardColumns } from './board';
import { makeTask } from '../../lib/testing/taskFixture';
import type { ColumnId, Task } from '../../lib/tasks/types';

// Now: Wednesday 16 December 2026, 10:30 local.
const day = (n: number, hour = 10) => new Date(2026, 11, 16 + n, hour).toISOString();
const ids = (items: readonly Task[]) => items.map((t) => t.id);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 11, 16, 10, 30));
});
afterEach(() => vi.useRealTimers());

describe('kanbanColumnTasks', () => {
  const daily = makeTask({ id: 'r', dueDate: day(-1), recurrenceRule: { freq: 'daily' }, order: 0 });

  it.each<[ColumnId, string[]]>([
    ['today', ['r#1']],
    ['tomorrow', ['r#2']],
    ['week', ['r#3', 'r#4', 'r#5', 'r#6', 'r#7']],
  ])('shows the copies of an overdue daily master in %s, not the master', (column, expected) => {
    expect(ids(kanbanColumnTasks([daily], column))).toEqual(expected);
  });

  it('shows the later copies up to 30 days ahead', () => {
    const later = ids(kanbanColumnTasks([daily], 'later'));
    expect(later[0]).toBe('r#8');
    expect(later.at(-1)).toBe('r#30');
  });

  it('puts open items before done ones, then sorts by order, plain tasks first on equal order', () => {
    const tasks = [
      makeTask({ id: 'done', dueDate: day(0), taskState: 'done', completedAt: day(0, 9), order: 0 }),
      makeTask({ id: 'second', dueDate: day(0), order: 2 }),
      makeTask({ id: 'rec', dueDate: day(0, 20), recurrenceRule: { freq: 'daily', count: 1 }, order: 1 }),
      makeTask({ id: 'first', dueDate: day(0), order: 1 }),
    ];
    expect(ids(kanbanColumnTasks(tasks, 'today'))).toEqual(['first', 'rec', 'second', 'done']);
  });

  it('leaves out open overdue tasks and keeps done ones', () => {
    const tasks = [
      makeTask({ id: 'late', dueDate: day(-2) }),
      makeTask({ id: 'done-late', dueDate: day(-2), taskState: 'done', completedAt: day(-1) }),
    ];
    expect(ids(kanbanColumnTasks(tasks, 'week'))).toEqual(['done-late']);
  });

  it.each<[string, Parameters<typeof kanbanColumnTasks>[2], string[]]>([
    ['no filter', {}, ['a', 'b', 'c']],
    ['a list', { listId: 'l1' }, ['a']],
    ['an importance', { importance: 'high' }, ['b']],
    ['a title word, any case', { searchQuery: '  REPORT ' }, ['a']],
    ['a description word', { searchQuery: 'budget' }, ['b']],
    ['a tag', { searchQuery: '家' }, ['c']],
    ['a blank query', { searchQuery: '   ' }, ['a', 'b', 'c']],
    ['a list and a query', { listId: 'l1', searchQuery: 'budget' }, []],
  ])('filters by %s', (_, filter, expected) => {
    const tasks = [
      makeTask({ id: 'a', title: 'Weekly Report', listId: 'l1', dueDate: day(0), order: 0 }),
      makeTask({ id: 'b', title: '计划', description: 'Budget review', importance: 'high', dueDate: day(0), order: 1 }),
      makeTask({ id: 'c', title: '买菜', tags: ['家务'], importance: 'low', dueDate: day(0), order: 2 }),
    ];
    expect(ids(kanbanColumnTasks(tasks, 'today', filter))).toEqual(expected);
  });
});

describe('boardColumns', () => {
  const tasks = [makeTask({ id: 'a', dueDate: day(1) })];

  it('keeps the same columns for the same tasks, filters and day', () => {
    const first = boardColumns(tasks, { searchQuery: '' });
    expect(boardColumns(tasks, { searchQuery: '' })).toBe(first);
    expect(kanbanColumnTasks(tasks, 'tomorrow', { searchQuery: '' })).toBe(first.tomorrow);
  });

  it.each<[string, () => BoardColumns]>([
    ['a new task array', () => boardColumns(tasks.slice())],
    ['other filters', () => boardColumns(tasks, { importance: 'high' })],
    ['a new day', () => (vi.setSystemTime(new Date(2026, 11, 17, 0, 5)), boardColumns(tasks))],
  ])('computes afresh for %s', (_, recompute) => {
    const first = boardColumns(tasks);
    expect(recompute()).not.toBe(first);
  });

  it('moves a task between columns when the day changes', () => {
    expect(ids(boardColumns(tasks).tomorrow)).toEqual(['a']);
    vi.setSystemTime(new Date(2026, 11, 17, 0, 5));
    expect(ids(boardColumns(tasks).today)).toEqual(['a']);
  });
});

describe('boardView after one task is replaced', () => {
  const daily = makeTask({ id: 'r', title: '晨跑', dueDate: day(0, 7), recurrenceRule: { freq: 'daily' }, order: 5 });
  const board = [
    makeTask({ id: 'a', title: '写周报', dueDate: day(0), order: 1 }),
    makeTask({ id: 'b', title: '买菜', dueDate: day(1), order: 2 }),
    makeTask({ id: 'c', title: '交房租', dueDate: day(-2), order: 3 }),
    makeTask({ id: 'd', title: '体检', dueDate: day(3), order: 4 }),
    daily,
  ];
  const replaced = (id: string, changes: Partial<Task>) => board.map((t) => (t.id === id ? { ...t, ...changes } : t));
  const titles = (items: readonly Task[]) => items.map((t) => `${t.id}:${t.title}`);

  it.each<[string, Task[], Partial<Record<ColumnId, string[]>>, Partial<Record<ColumnId, string[]>>, ColumnId[]]>([
    ['a new title', replaced('a', { title: '写月报' }), { today: ['a:写月报', 'r:晨跑'] }, {}, ['tomorrow', 'week', 'later']],
    ['moved to tomorrow', replaced('a', { dueDate: day(1) }), { today: ['r:晨跑'], tomorrow: ['a:写周报', 'b:买菜', 'r#1:晨跑'] }, {}, ['week', 'later']],
    ['moved from the overdue box to today', replaced('c', { dueDate: day(0, 20) }), { today: ['a:写周报', 'c:交房租', 'r:晨跑'] }, { week: [] }, ['tomorrow', 'later']],
    ['moved into the overdue box', replaced('d', { dueDate: day(-1) }), { week: [2, 3, 4, 5, 6].map((n) => `r#${n}:晨跑`) }, { week: ['d:体检', 'c:交房租'] }, ['today', 'tomorrow', 'later']],
    ['done', replaced('a', { taskState: 'done', completedAt: day(0, 9) }), { today: ['r:晨跑', 'a:写周报'] }, {}, ['tomorrow', 'week', 'later']],
  ])('%s: the change shows, the old place is left, other columns keep their lists', (_name, changed, columns, overdue, untouched) => {
    const before = boardView(board);
    const after = boardView(changed);
    for (const [id, expected] of Object.entries(columns)) expect(titles(after.columns[id as ColumnId])).toEqual(expected);
    for (const [id, expected] of Object.entries(overdue)) expect(titles(after.overdue[id as ColumnId])).toEqual(expected);
    for (const id of untouched) expect(after.columns[id]).toBe(before.columns[id]);
  });

  it("shows a recurring task's new title on every copy, and keeps an unchanged task's copies", () => {
    const copies = (tasks: Task[], base: string) => Object.values(boardView(tasks).columns).flat().filter((t) => t.id.startsWith(`${base}#`));
    const other = makeTask({ id: 'w', title: '喝水', dueDate: day(0, 8), recurrenceRule: { freq: 'daily' }, order: 6 });
    const before = copies([...board, other], 'w');
    const changed = [...replaced('r', { title: '夜跑' }), other];
    expect(new Set(copies(changed, 'r').map((t) => t.title))).toEqual(new Set(['夜跑']));
    expect(copies(changed, 'w')).toEqual(before);
    copies(changed, 'w').forEach((copy, i) => expect(copy).toBe(before[i]));
  });

  it('places every task again on a new day', () => {
    const first = boardView(board);
    vi.setSystemTime(new Date(2026, 11, 17, 0, 5));
    const next = boardView(board);
    expect(titles(next.columns.today)).toEqual(['b:买菜', 'r#1:晨跑']);
    expect(titles(next.overdue.week)).toEqual(['a:写周报', 'r:晨跑', 'c:交房租']);
    expect(next.columns.today).not.toBe(first.columns.today);
  });
});

describe('overdueColumnTasks', () => {
  it('lists the open overdue tasks of a column, least late first, without expansion', () => {
    const tasks = [
      makeTask({ id: 'six', dueDate: day(-6) }),
      makeTask({ id: 'one', dueDate: day(-1, 23) }),
      makeTask({ id: 'ten', dueDate: day(-10) }),
      makeTask({ id: 'done', dueDate: day(-2), taskState: 'done', completedAt: day(-1) }),
      makeTask({ id: 'rec', dueDate: day(-3), recurrenceRule: { freq: 'daily' } }),
      makeTask({ id: 'today', dueDate: day(0) }),
    ];
    expect(ids(overdueColumnTasks(tasks, 'week'))).toEqual(['one', 'rec', 'six']);
    expect(ids(overdueColumnTasks(tasks, 'later'))).toEqual(['ten']);
    expect(ids(overdueColumnTasks(tasks, 'today'))).toEqual([]);
  });
});

describe('countSubtasks', () => {
  it('counts every subtask of a parent and the done ones, wherever they sit', () => {
    const tasks = [
      makeTask({ id: 'p', dueDate: day(0) }),
      makeTask({ id: 's1', parentId: 'p', dueDate: day(20), taskState: 'done', completedAt: day(-3) }),
      makeTask({ id: 's2', parentId: 'p', dueDate: day(1) }),
      makeTask({ id: 'q1', parentId: 'q', taskState: 'done' }),
    ];
    expect(countSubtasks(tasks)).toEqual({ p: { total: 2, done: 1 }, q: { total: 1, done: 1 } });
  });

  it('gives the same object back while the counts stay the same, and a new one when one changes', () => {
    const tasks = [makeTask({ id: 'p' }), makeTask({ id: 's', parentId: 'p' })];
    const first = countSubtasks(tasks);
    expect(countSubtasks([...tasks, makeTask({ id: 'x', title: '别的' })])).toBe(first);
    const done = countSubtasks([tasks[0], { ...tasks[1], taskState: 'done' }]);
    expect(done).toEqual({ p: { total: 1, done: 1 } });
    expect(countSubtasks([tasks[0]])).toEqual({});
  });
});
