import { isSameLocalDay } from '../model/dates';
import { startOfLocalDay } from '../../lib/today';
import { RECURRENCE_FREQ } from '../model/enums';
import type { Task } from '../../lib/tasks/types';

// The texts on cards, groups and the instance dialog: local calendar days and clock times.

const pad = (n: number) => String(n).padStart(2, '0');

export const clockTime = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
export const shortDate = (d: Date) => `${d.getMonth() + 1}月${d.getDate()}日`;
/** "3月5日 09:00" */
export const longDateTime = (d: Date) => `${shortDate(d)} ${clockTime(d)}`;
/** "3/5 09:00" */
export const numericDateTime = (d: Date) => `${d.getMonth() + 1}/${d.getDate()} ${clockTime(d)}`;

export { dayKey } from '../../lib/recurringInstances';

let near = { today: NaN, starts: [] as number[] };

/** The starts of today and the three days after it, worked out once per day. */
function nearDayStarts(now: Date | number): readonly number[] {
  const today = startOfLocalDay(typeof now === 'number' ? now : now.getTime());
  if (near.today !== today) {
    const d = new Date(today);
    near = { today, starts: [0, 1, 2, 3].map((n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n).getTime()) };
  }
  return near.starts;
}

/** The card's date label from the start and due times as of `now` (a time of the day it names), or null for neither. */
export function dateLabel(task: Pick<Task, 'startDate' | 'dueDate'>, now: Date | number = Date.now()): string | null {
  const dueMs = task.dueDate ? Date.parse(task.dueDate) : null;
  const startMs = task.startDate ? Date.parse(task.startDate) : null;
  // A start at the very due time (the editor's default for a new task) adds nothing: label the due time alone.
  const start = startMs !== null && startMs !== dueMs ? new Date(startMs) : null;
  const due = dueMs !== null ? new Date(dueMs) : null;
  const [today, , dayAfter, threeDays] = nearDayStarts(now);
  const nearby = (d: Date) => d.getTime() >= today && d.getTime() < dayAfter;
  if (start && !due) return nearby(start) ? `${clockTime(start)} 开始` : `${shortDate(start)} 开始`;
  if (due && !start) {
    if (nearby(due)) return clockTime(due);
    return due.getTime() >= dayAfter && due.getTime() < threeDays ? '后天' : shortDate(due);
  }
  if (start && due) {
    if (!isSameLocalDay(start, due)) return `${shortDate(start)} - ${shortDate(due)}`;
    return nearby(start) ? `${clockTime(start)} ~ ${clockTime(due)}` : shortDate(start);
  }
  return null;
}

const HOUR = 3_600_000;

/** The countdown text for `remainingMs` = target minus now. */
export function countdownText(remainingMs: number): string {
  if (remainingMs <= 0) {
    const hours = Math.ceil(Math.abs(remainingMs) / HOUR);
    return hours < 24 ? `超期${hours}小时` : `超期${Math.ceil(hours / 24)}天`;
  }
  const hours = Math.floor(remainingMs / HOUR);
  if (hours < 1) return `还剩${Math.floor(remainingMs / 60_000)}分钟`;
  if (hours < 24) return `还剩${hours}小时`;
  return `还剩${Math.floor(hours / 24)}天${hours % 24}小时`;
}

/** The countdown target, or null when the card shows no countdown. */
export function countdownTarget(task: Task): string | null {
  if (!task.countdownEnabled || task.taskState === 'done') return null;
  return task.countdownType === 'start' ? task.startDate : task.dueDate;
}

export function isRecurringItem(task: Pick<Task, 'id' | 'recurrenceRule'>): boolean {
  return task.recurrenceRule != null || task.id.includes('#');
}

/** The repeat label; `fallback` names an unknown frequency. */
export function repeatLabel(task: Pick<Task, 'recurrenceRule'>, fallback: string): string {
  const freq = task.recurrenceRule?.freq;
  return freq && Object.hasOwn(RECURRENCE_FREQ, freq) ? RECURRENCE_FREQ[freq].repeat : fallback;
}
