import { effectiveEndMs, toDate } from './dates';
import type { ColumnId, TaskDates } from '../../lib/tasks/types';

/** Local day boundaries around today, in milliseconds. */
export interface DayBounds {
  /** Start of today. */
  today: number;
  tomorrow: number;
  dayAfterTomorrow: number;
  /** Start of the day seven days from today. */
  inSevenDays: number;
  sixDaysAgo: number;
  sevenDaysAgo: number;
}

export function dayBounds(now: Date): DayBounds {
  const t = toDate(now);
  const day = (n: number) => new Date(t.getFullYear(), t.getMonth(), t.getDate() + n).getTime();
  return {
    today: t.getTime(),
    tomorrow: day(1),
    dayAfterTomorrow: day(2),
    inSevenDays: day(7),
    sixDaysAgo: day(-6),
    sevenDaysAgo: day(-7),
  };
}

/** The column of a single date: earlier days count as today. */
function dayColumn(ms: number, b: DayBounds): ColumnId {
  if (ms < b.tomorrow) return 'today';
  if (ms < b.dayAfterTomorrow) return 'tomorrow';
  if (ms < b.inSevenDays) return 'week';
  return 'later';
}

/**
 * Columns of a task given its times in milliseconds (NaN when absent). Comparing instants with day
 * boundaries is the same as comparing their days, so no per-task day arithmetic is needed.
 */
export function columnsAt(
  done: boolean, completed: number, start: number, end: number, b: DayBounds,
): ColumnId[] {
  if (done) {
    if (Number.isNaN(completed)) return ['later'];
    if (completed >= b.today && completed < b.tomorrow) return ['today'];
    if (completed >= b.sixDaysAgo && completed < b.today) return ['week'];
    return ['later'];
  }
  const hasStart = !Number.isNaN(start);
  const hasEnd = !Number.isNaN(end);
  if (hasEnd && end < b.today) return end >= b.sevenDaysAgo ? ['week'] : ['later'];
  if (!hasStart && !hasEnd) return ['later'];
  if (!hasStart) return [dayColumn(end, b)];
  if (!hasEnd) return [dayColumn(start, b)];
  const columns: ColumnId[] = [];
  if (start < b.tomorrow && end >= b.today) columns.push('today');
  if (start < b.dayAfterTomorrow && end >= b.tomorrow) columns.push('tomorrow');
  if (start < b.inSevenDays && end >= b.dayAfterTomorrow) columns.push('week');
  if (end >= b.inSevenDays || start >= b.inSevenDays) columns.push('later');
  return columns.length > 0 ? columns : ['later'];
}

export function columnsOfTask(task: TaskDates, b: DayBounds): ColumnId[] {
  return columnsAt(
    task.taskState === 'done',
    task.completedAt ? Date.parse(task.completedAt) : NaN,
    task.startDate ? Date.parse(task.startDate) : NaN,
    effectiveEndMs(task) ?? NaN,
    b,
  );
}

/** The board columns the task belongs to as of `now`; never empty. */
export function assignColumns(task: TaskDates, now: Date = new Date()): ColumnId[] {
  return columnsOfTask(task, dayBounds(now));
}
