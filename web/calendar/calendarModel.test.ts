import { describe, expect, it } from 'vitest';
import {
  buildCalendar,
  dayKey,
  filterTasks,
  headerTitle,
  isOverdue,
  shiftDate,
  taskColor,
  visibleDays,
  weekLanes,
  type CalendarTask,
  type DaySets,
} from './calendarModel';

// The calendar reads these fields of a task; the wired page's tests (app/) use the task model itself.
const makeTask = (overrides: Partial<CalendarTask> = {}): CalendarTask => ({
  id: 't1', title: '任务', description: null, tags: [], startDate: null, dueDate: null, duration: null,
  importance: 'medium', taskState: 'todo', recurrenceRule: null, ...overrides,
});
const local = (year: number, month: number, day: number, hour = 0, minute = 0) => new Date(year, month - 1, day, hour, minute).toISOString();

/** A stand-in expansion: a "daily" task repeated on every day of the window at its clock time. */
function expandDaily(tasks: readonly CalendarTask[], from: Date, to: Date): CalendarTask[] {
  return tasks.flatMap((task) => {
    if (!task.recurrenceRule || !task.dueDate) return [task];
    const due = new Date(task.dueDate);
    const copies: CalendarTask[] = [];
    for (let d = new Date(from.getFullYear(), from.getMonth(), from.getDate(), due.getHours()), n = 1; d <= to; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, due.getHours()), n++) {
      copies.push({ ...task, id: `${task.id}#${n}`, dueDate: d.toISOString() });
    }
    return copies;
  });
}

const ymd = (d: Date) => `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
const NONE: DaySets = new Map();
const build = (tasks: CalendarTask[], days: Date[], skipped: DaySets = NONE) => buildCalendar(tasks, days, expandDaily, skipped);

describe('visible days', () => {
  it('a February of a non-leap year starting on Monday is exactly four weeks', () => {
    const days = visibleDays('month', new Date(2027, 1, 10));
    expect(days).toHaveLength(28);
    expect([ymd(days[0]), ymd(days[27])]).toEqual(['2027-2-1', '2027-2-28']);
  });

  it('a month runs from the Monday on or before its first day to the Sunday on or after its last', () => {
    const days = visibleDays('month', new Date(2026, 2, 15)); // March 2026: Sunday the 1st, Tuesday the 31st
    expect([ymd(days[0]), ymd(days[days.length - 1])]).toEqual(['2026-2-23', '2026-4-5']);
    expect(days).toHaveLength(42);
    expect(days.every((d, i) => d.getDay() === [1, 2, 3, 4, 5, 6, 0][i % 7])).toBe(true);
  });

  it('a week is Monday to Sunday, a day is the day alone', () => {
    const week = visibleDays('week', new Date(2026, 2, 1, 15)); // a Sunday
    expect(week.map(ymd)).toEqual(['2026-2-23', '2026-2-24', '2026-2-25', '2026-2-26', '2026-2-27', '2026-2-28', '2026-3-1']);
    expect(visibleDays('day', new Date(2026, 2, 1, 15)).map(ymd)).toEqual(['2026-3-1']);
  });

  it('moving by a month keeps the day, or takes the last day of a shorter month', () => {
    expect(ymd(shiftDate('month', new Date(2026, 0, 31), 1))).toBe('2026-2-28');
    expect(ymd(shiftDate('week', new Date(2026, 0, 31), -1))).toBe('2026-1-24');
    expect(ymd(shiftDate('day', new Date(2026, 0, 31), 1))).toBe('2026-2-1');
  });

  it('titles each view', () => {
    const date = new Date(2026, 2, 4);
    expect(headerTitle('month', date, visibleDays('month', date))).toBe('2026年 3月');
    expect(headerTitle('week', date, visibleDays('week', date))).toBe('3月2日 - 3月8日');
    expect(headerTitle('day', date, visibleDays('day', date))).toBe('2026年 3月4日');
  });
});

describe('placing tasks', () => {
  const march = visibleDays('month', new Date(2026, 2, 15));
  const index = (y: number, m: number, d: number) => march.findIndex((day) => ymd(day) === `${y}-${m}-${d}`);

  it('a Friday-to-Tuesday task is split across two week rows, titled on Friday and on Monday', () => {
    const trip = makeTask({ id: 'trip', title: '出差', startDate: local(2026, 3, 6, 10), dueDate: local(2026, 3, 10, 18) });
    const data = build([trip], march);
    const fri = index(2026, 3, 6);
    const first = weekLanes(data, fri - 4).bars; // the week of Monday 2 March
    const second = weekLanes(data, fri + 3).bars; // the week of Monday 9 March
    expect(first).toEqual([expect.objectContaining({ lane: 0, from: 4, to: 6, startsHere: true, endsHere: false })]);
    expect(second).toEqual([expect.objectContaining({ lane: 0, from: 0, to: 1, startsHere: false, endsHere: true })]);
    // Placed on every day from Friday to Tuesday, and never as a one-day task.
    expect(data.byDay.map((tasks, i) => (tasks.length ? ymd(march[i]) : null)).filter(Boolean)).toEqual([
      '2026-3-6', '2026-3-7', '2026-3-8', '2026-3-9', '2026-3-10',
    ]);
    expect(data.singleByDay.flat()).toEqual([]);
  });

  it('two overlapping tasks take lanes 0 and 1; a third overlapping neither takes 0 again', () => {
    const a = makeTask({ id: 'a', startDate: local(2026, 3, 3, 9), dueDate: local(2026, 3, 5, 9) });
    const b = makeTask({ id: 'b', startDate: local(2026, 3, 2, 9), dueDate: local(2026, 3, 4, 9) });
    const c = makeTask({ id: 'c', startDate: local(2026, 3, 6, 9), dueDate: local(2026, 3, 8, 9) });
    const { bars, laneCount } = weekLanes(build([a, b, c], march), index(2026, 3, 2));
    expect(Object.fromEntries(bars.map((bar) => [bar.task.id, bar.lane]))).toEqual({ b: 0, a: 1, c: 0 });
    expect(laneCount).toBe(2);
  });

  it('one-day tasks keep the order of the list; a task with neither date is nowhere', () => {
    const tasks = [
      makeTask({ id: 'x', dueDate: local(2026, 3, 4, 18) }),
      makeTask({ id: 'y', startDate: local(2026, 3, 4, 8) }),
      makeTask({ id: 'z' }),
    ];
    const data = build(tasks, march);
    expect(data.singleByDay[index(2026, 3, 4)].map((t) => t.id)).toEqual(['x', 'y']);
    expect(data.byDay.flat().map((t) => t.id)).toEqual(['x', 'y']);
  });

  it('a daily task that began before the range is on every visible day, the last included; a skipped day is dropped', () => {
    const daily = makeTask({ id: 'd', dueDate: local(2026, 1, 5, 10), recurrenceRule: { freq: 'daily' } });
    const all = build([daily], march);
    expect(all.byDay.every((tasks) => tasks.length === 1)).toBe(true);
    const wednesday = march[index(2026, 3, 11)];
    const skipped = new Map([['d', new Set([dayKey(wednesday)])]]);
    const data = build([daily], march, skipped);
    expect(data.byDay[index(2026, 3, 11)]).toEqual([]);
    expect(data.byDay.filter((tasks) => tasks.length === 1)).toHaveLength(march.length - 1);
  });
});

describe('colours and filters', () => {
  const now = new Date();
  const todayStart = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const at = (days: number, hour: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour).toISOString();

  it('a task due yesterday and not done is overdue and red; one due earlier today is not', () => {
    const yesterday = makeTask({ importance: 'low', dueDate: at(-1, 9) });
    const earlier = makeTask({ importance: 'low', dueDate: new Date(todayStart + 60_000).toISOString() });
    expect([isOverdue(yesterday, todayStart), taskColor(yesterday, todayStart)]).toEqual([true, '#EF4444']);
    expect([isOverdue(earlier, todayStart), taskColor(earlier, todayStart)]).toEqual([false, '#3B82F6']);
    expect(taskColor(makeTask({ dueDate: at(-1, 9), taskState: 'done' }), todayStart)).toBe('#94A3B8');
    expect(taskColor(makeTask({ importance: 'medium' }), todayStart)).toBe('#F97316');
    expect(taskColor(makeTask({ importance: 'high' }), todayStart)).toBe('#EF4444');
  });

  it('searches title, description and tags in lower case, and filters by importance', () => {
    const tasks = [
      makeTask({ id: 'a', title: 'Weekly Report' }),
      makeTask({ id: 'b', title: 'x', description: '写 REPORT' }),
      makeTask({ id: 'c', title: 'y', tags: ['report'], importance: 'high' }),
      makeTask({ id: 'd', title: 'z' }),
    ];
    expect(filterTasks(tasks, '  report ', null).map((t) => t.id)).toEqual(['a', 'b', 'c']);
    expect(filterTasks(tasks, 'report', 'high').map((t) => t.id)).toEqual(['c']);
    expect(filterTasks(tasks, '', null)).toHaveLength(4);
  });
});
