import {
  addDays,
  addMonths,
  addWeeks,
  eachDayOfInterval,
  endOfMonth,
  endOfWeek,
  format,
  startOfDay,
  startOfMonth,
  startOfWeek,
} from 'date-fns';
import { zhCN } from 'date-fns/locale';
import { dayKey, getBaseId, type DaySets } from '../lib/recurringInstances';

// The calendar's pure rules. Days are local calendar days; a day key names one.

export type CalendarView = 'month' | 'week' | 'day';

/** What the calendar reads of a task (the task model's fields of the same names). */
export interface CalendarTask {
  /** Contains "#" only on a virtual instance of a recurring task. */
  id: string;
  title: string;
  description?: string | null;
  tags?: readonly string[] | null;
  startDate: string | null;
  dueDate: string | null;
  /** Minutes. */
  duration?: number | null;
  importance: string;
  taskState: string;
  recurrenceRule?: unknown;
}

export const WEEKDAY_HEADER = ['一', '二', '三', '四', '五', '六', '日'] as const;
/** Indexed by the day of the week from Sunday. */
export const WEEKDAY_NAMES = ['日', '一', '二', '三', '四', '五', '六'] as const;

const DAY_MS = 86_400_000;
const WEEK = { weekStartsOn: 1 } as const;

export { dayKey, getBaseId, type DaySets };

export const isRecurring = (task: CalendarTask) => task.recurrenceRule != null || task.id.includes('#');

/** The days a view shows around `current`: whole Monday-to-Sunday weeks for month and week. */
export function visibleDays(view: CalendarView, current: Date): Date[] {
  if (view === 'day') return [startOfDay(current)];
  const first = view === 'month' ? startOfWeek(startOfMonth(current), WEEK) : startOfWeek(current, WEEK);
  const last = view === 'month' ? endOfWeek(endOfMonth(current), WEEK) : endOfWeek(current, WEEK);
  return eachDayOfInterval({ start: first, end: last });
}

/** One month, week or day back (-1) or forward (1); a month keeps the day where the target month has it. */
export function shiftDate(view: CalendarView, current: Date, direction: 1 | -1): Date {
  if (view === 'month') return addMonths(current, direction);
  if (view === 'week') return addWeeks(current, direction);
  return addDays(current, direction);
}

export function headerTitle(view: CalendarView, current: Date, days: readonly Date[]): string {
  if (view === 'month') return format(current, 'yyyy年 M月', { locale: zhCN });
  if (view === 'week') return `${format(days[0], 'M月d日')} - ${format(days[days.length - 1], 'M月d日')}`;
  return format(current, 'yyyy年 M月d日', { locale: zhCN });
}

/** Search text (title, description, tags, lower case) and importance, as the board filters. */
export function filterTasks<T extends CalendarTask>(tasks: readonly T[], search: string, importance: string | null): T[] {
  const needle = search.trim().toLowerCase();
  return tasks.filter((task) => {
    if (importance && task.importance !== importance) return false;
    if (!needle) return true;
    return (
      task.title.toLowerCase().includes(needle) ||
      (task.description ?? '').toLowerCase().includes(needle) ||
      (task.tags ?? []).some((tag) => tag.toLowerCase().includes(needle))
    );
  });
}

/** The task's end in ms: its due time, else start plus a non-zero duration, else null. */
function effectiveEnd(task: CalendarTask): number | null {
  if (task.dueDate) return Date.parse(task.dueDate);
  if (task.startDate && task.duration) return Date.parse(task.startDate) + task.duration * 60_000;
  return null;
}

/** Not done and ending before 00:00 of `todayStart`'s day. */
export function isOverdue(task: CalendarTask, todayStart: number): boolean {
  if (task.taskState === 'done') return false;
  const end = effectiveEnd(task);
  return end !== null && end < todayStart;
}

export function isCompleted(task: CalendarTask, completed: DaySets): boolean {
  if (task.recurrenceRule == null) return task.taskState === 'done';
  return task.dueDate != null && (completed.get(getBaseId(task.id))?.has(dayKey(task.dueDate)) ?? false);
}

const IMPORTANCE_COLOR: Record<string, string> = { high: '#EF4444', medium: '#F97316', low: '#3B82F6', none: '#94A3B8' };

export function taskColor(task: CalendarTask, todayStart: number): string {
  if (task.taskState === 'done') return '#94A3B8';
  if (isOverdue(task, todayStart)) return '#EF4444';
  return Object.hasOwn(IMPORTANCE_COLOR, task.importance) ? IMPORTANCE_COLOR[task.importance] : '#94A3B8';
}

/** Both a start and a due time, on different days. */
export function isMultiDay(task: CalendarTask): boolean {
  return task.startDate != null && task.dueDate != null && dayKey(task.startDate) !== dayKey(task.dueDate);
}

/** The whole local days from `first` to the day of `ms` (negative before it). */
function dayIndex(first: Date, ms: number): number {
  return Math.round((startOfDay(ms).getTime() - first.getTime()) / DAY_MS);
}

export interface Placement<T> {
  task: T;
  /** Indexes into the visible days, already clipped to them. */
  from: number;
  to: number;
  multiDay: boolean;
}

export interface CalendarData<T> {
  days: Date[];
  /** Per visible day, the tasks on it in list order. */
  byDay: T[][];
  /** Per visible day, its one-day tasks. */
  singleByDay: T[][];
  placements: Placement<T>[];
}

/**
 * The tasks of the visible days: expanded over the whole visible range, skipped occurrences
 * dropped, each placed on the days from its start's day to its due's day.
 */
export function buildCalendar<T extends CalendarTask>(
  tasks: readonly T[],
  days: Date[],
  expand: (tasks: readonly T[], from: Date, to: Date) => T[],
  skipped: DaySets,
): CalendarData<T> {
  const first = days[0];
  const last = days[days.length - 1];
  const expanded = expand(tasks, first, new Date(last.getFullYear(), last.getMonth(), last.getDate(), 23, 59, 59, 999));
  const byDay: T[][] = days.map(() => []);
  const singleByDay: T[][] = days.map(() => []);
  const placements: Placement<T>[] = [];
  for (const task of expanded) {
    if (isRecurring(task) && task.dueDate && skipped.get(getBaseId(task.id))?.has(dayKey(task.dueDate))) continue;
    const startMs = task.startDate ? Date.parse(task.startDate) : null;
    const dueMs = task.dueDate ? Date.parse(task.dueDate) : null;
    const a = startMs ?? dueMs;
    const b = dueMs ?? startMs;
    if (a === null || b === null || Number.isNaN(a) || Number.isNaN(b)) continue;
    const rawFrom = dayIndex(first, Math.min(a, b));
    const rawTo = dayIndex(first, Math.max(a, b));
    if (rawTo < 0 || rawFrom >= days.length) continue;
    const from = Math.max(0, rawFrom);
    const to = Math.min(days.length - 1, rawTo);
    const multiDay = isMultiDay(task);
    placements.push({ task, from, to, multiDay });
    for (let i = from; i <= to; i++) {
      byDay[i].push(task);
      if (!multiDay) singleByDay[i].push(task);
    }
  }
  return { days, byDay, singleByDay, placements };
}

export interface WeekBar<T> {
  task: T;
  lane: number;
  /** Day indexes within the week (0 = Monday). */
  from: number;
  to: number;
  /** Whether the bar's left end is the task's start day and its right end the due day. */
  startsHere: boolean;
  endsHere: boolean;
}

export interface WeekLanes<T> {
  bars: WeekBar<T>[];
  laneCount: number;
}

/**
 * The lanes of the multi-day bars of the week whose first visible day has index `weekStart`:
 * earliest start first, each bar in the lowest lane free on all of its days of this week.
 */
export function weekLanes<T extends CalendarTask>(data: CalendarData<T>, weekStart: number): WeekLanes<T> {
  const weekEnd = Math.min(weekStart + 6, data.days.length - 1);
  const collected = data.placements.filter((p) => p.multiDay && p.to >= weekStart && p.from <= weekEnd);
  const sorted = collected
    .map((p, order) => ({ p, order, start: Date.parse(p.task.startDate!) }))
    .sort((x, y) => x.start - y.start || x.order - y.order);
  const taken: boolean[][] = [];
  const bars: WeekBar<T>[] = [];
  const first = data.days[0];
  for (const { p } of sorted) {
    const from = Math.max(p.from, weekStart);
    const to = Math.min(p.to, weekEnd);
    if (from > to) continue;
    let lane = 0;
    while (taken[lane] && taken[lane].slice(from - weekStart, to - weekStart + 1).some(Boolean)) lane++;
    taken[lane] ??= [];
    for (let i = from; i <= to; i++) taken[lane][i - weekStart] = true;
    bars.push({
      task: p.task,
      lane,
      from: from - weekStart,
      to: to - weekStart,
      startsHere: dayIndex(first, Date.parse(p.task.startDate!)) === from,
      endsHere: dayIndex(first, Date.parse(p.task.dueDate!)) === to,
    });
  }
  return { bars, laneCount: taken.length };
}
