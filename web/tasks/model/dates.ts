import type { TaskDates } from '../../lib/tasks/types';

// Everything here is local time: a day is a local calendar day, so adding days keeps the clock time
// even across a daylight-saving change (a local day may last 23 or 25 hours).

export type DateInput = Date | string | number;

const DAY_MS = 86_400_000;

/** The start (local midnight) of the given date's day. */
export function toDate(date: DateInput): Date {
  const d = new Date(date);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** The same local clock time `days` calendar days later (or earlier when negative). */
export function addLocalDays(date: Date, days: number): Date {
  return new Date(
    date.getFullYear(), date.getMonth(), date.getDate() + days,
    date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds(),
  );
}

/** Whole local calendar days from `earlier`'s day to `later`'s day. */
export function calendarDaysBetween(later: DateInput, earlier: DateInput): number {
  // Rounding absorbs the hour a daylight-saving change adds to or takes from a day.
  return Math.round((toDate(later).getTime() - toDate(earlier).getTime()) / DAY_MS);
}

export function isSameLocalDay(a: DateInput, b: DateInput): boolean {
  return toDate(a).getTime() === toDate(b).getTime();
}

/** The task's end in milliseconds: its due time, else start plus a non-zero duration, else null. */
export function effectiveEndMs(task: TaskDates): number | null {
  if (task.dueDate) return Date.parse(task.dueDate);
  if (task.startDate && task.duration) return Date.parse(task.startDate) + task.duration * 60_000;
  return null;
}

export function getEffectiveDueDate(task: TaskDates): Date | null {
  const end = effectiveEndMs(task);
  return end === null ? null : new Date(end);
}

/**
 * Whole days the task is overdue as of `day` (callers pass the start of today): due yesterday is 1.
 * Counted in calendar days, so a 23-hour day at the start of summer time still counts as one.
 */
export function getOverdueDays(task: TaskDates, day: Date): number | null {
  if (task.taskState === 'done') return null;
  const end = effectiveEndMs(task);
  if (end === null) return null;
  const endDay = toDate(end);
  if (day.getTime() <= endDay.getTime()) return null;
  return calendarDaysBetween(day, endDay);
}

const ISO_MIN = 0; // 1970-01-01; the fast path covers four-digit years only
const ISO_MAX = 253_402_300_799_999; // 9999-12-31T23:59:59.999Z

const pad2 = (n: number) => (n < 10 ? `0${n}` : `${n}`);

/**
 * Exactly what `new Date(ms).toISOString()` writes, without building a Date: virtual instances need
 * two of these each, and the board makes hundreds of them per render.
 */
export function toIsoString(ms: number): string {
  if (!(ms >= ISO_MIN && ms <= ISO_MAX)) return new Date(ms).toISOString();
  const days = Math.floor(ms / DAY_MS);
  let rest = ms - days * DAY_MS;
  // Civil date from days since the epoch (the proleptic Gregorian algorithm of H. Hinnant).
  const z = days + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const hour = Math.floor(rest / 3_600_000);
  rest -= hour * 3_600_000;
  const minute = Math.floor(rest / 60_000);
  rest -= minute * 60_000;
  const second = Math.floor(rest / 1000);
  const milli = rest - second * 1000;
  return `${year}-${pad2(month)}-${pad2(day)}T${pad2(hour)}:${pad2(minute)}:${pad2(second)}.${milli < 100 ? `0${pad2(milli)}` : milli}Z`;
}
