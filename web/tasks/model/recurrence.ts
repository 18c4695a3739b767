import { toIsoString } from './dates';
import type { RecurrenceRule, Task } from '../../lib/tasks/types';

/** Monday 0 … Sunday 6, the numbering of `byweekday`. */
function weekdayOf(date: Date): number {
  return (date.getDay() + 6) % 7;
}

/** Shifts the local calendar fields and keeps the local clock time; missing days roll over (31 Jan + 1 month = 3 Mar). */
function shift(date: Date, years: number, months: number, days: number): Date {
  return new Date(
    date.getFullYear() + years, date.getMonth() + months, date.getDate() + days,
    date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds(),
  );
}

const DAY_MS = 86_400_000;

/** `shift` by whole days, taking the shortcut of plain arithmetic when the UTC offset stays the same. */
function shiftDays(date: Date, days: number): Date {
  const moved = new Date(date.getTime() + days * DAY_MS);
  return moved.getTimezoneOffset() === date.getTimezoneOffset() ? moved : shift(date, 0, 0, days);
}

function step(date: Date, rule: RecurrenceRule, sign: 1 | -1): Date | null {
  const i = (rule.interval || 1) * sign;
  switch (rule.freq) {
    case 'daily':
      return shiftDays(date, i);
    case 'weekly': {
      const days = rule.byweekday;
      if (!days || days.length === 0) return shiftDays(date, 7 * i);
      // The listed weekdays are walked one by one; the interval does not apply to them.
      const w = weekdayOf(date);
      for (let k = 1; k <= 7; k++) {
        if (days.includes((w + sign * k + 7) % 7)) return shiftDays(date, sign * k);
      }
      return null;
    }
    case 'monthly':
      return shift(date, 0, i, 0);
    case 'yearly':
      return shift(date, i, 0, 0);
    default:
      return null;
  }
}

export function nextOccurrence(date: Date, rule: RecurrenceRule): Date | null {
  return step(date, rule, 1);
}

export function previousOccurrence(date: Date, rule: RecurrenceRule): Date | null {
  return step(date, rule, -1);
}

/** The occurrences of one task inside a window, as due times in milliseconds. */
export interface Occurrences {
  /** Earliest first; the copy ids are "#P1" for the last of them, counting backwards. */
  backward: number[];
  /** After the anchor, which is the master itself; the copy ids are "#1", "#2", … */
  forward: number[];
  /** Due minus start of the master when positive, else 0. */
  span: number;
}

/** Null for a task without a rule or without a date to anchor it on. */
export function occurrencesOf(task: Task, from: number, to: number): Occurrences | null {
  const rule = task.recurrenceRule;
  const anchor = task.dueDate ?? task.startDate;
  if (!rule || !anchor) return null;
  const anchorDate = new Date(anchor);
  // An unreadable date anchors nothing (and would never end the backward walk).
  if (Number.isNaN(anchorDate.getTime())) return null;
  const lower = task.startDate ? Date.parse(task.startDate) : anchorDate.getTime();
  const span = task.startDate && task.dueDate ? Date.parse(task.dueDate) - Date.parse(task.startDate) : 0;
  const until = rule.until ? Date.parse(rule.until) : Infinity;
  const count = rule.count || Infinity;

  const forward: number[] = [];
  let c = anchorDate;
  for (let n = 0; c.getTime() <= to && c.getTime() <= until && n < count; n++) {
    if (n > 0) forward.push(c.getTime());
    const next = nextOccurrence(c, rule);
    if (!next || next.getTime() <= c.getTime()) break;
    c = next;
  }

  const backward: number[] = [];
  for (let p = previousOccurrence(anchorDate, rule), prev = anchorDate.getTime(); p; p = previousOccurrence(p, rule)) {
    const ms = p.getTime();
    if (ms >= prev || ms < from || ms < lower || ms > until) break;
    backward.push(ms);
    prev = ms;
  }
  backward.reverse();
  return { backward, forward, span: span > 0 ? span : 0 };
}

/** A display-only copy of a recurring task for the occurrence due at `dueMs`. */
export function virtualInstance(task: Task, suffix: string, dueMs: number, span: number): Task {
  return {
    ...task,
    id: task.id + suffix,
    dueDate: toIsoString(dueMs),
    startDate: toIsoString(dueMs - span),
    taskState: 'todo',
    isPinned: false,
  };
}

function expandOne(task: Task, from: number, to: number, out: Task[]): void {
  const occ = occurrencesOf(task, from, to);
  if (!occ) {
    out.push(task);
    return;
  }
  const { backward, forward, span } = occ;
  backward.forEach((ms, i) => out.push(virtualInstance(task, `#P${backward.length - i}`, ms, span)));
  out.push(task);
  forward.forEach((ms, i) => out.push(virtualInstance(task, `#${i + 1}`, ms, span)));
}

/**
 * Every recurring task replaced by its master and its virtual instances within [from, to]. The master
 * always stays; copies forward from the anchor are bounded only by `to`, `until` and `count`.
 */
export function expandRecurringTasks(tasks: readonly Task[], from: Date, to: Date): Task[] {
  const out: Task[] = [];
  for (const task of tasks) expandOne(task, from.getTime(), to.getTime(), out);
  return out;
}
