import { isDated, parseTaskInput, type ParsedTaskInput } from '../../lib/dateParsing/parseNaturalDate';
import { RECURRENCE_FREQ } from '../../tasks/model/enums';
import type { TaskCreationBody } from '../../lib/tasks/types';

const REPEATING_MINUTES = 60;
/** The longest span saved as a duration, as the editor saves a custom one. */
const MAX_DURATION_MINUTES = 1440;

const minutesBetween = (from: string, to: string) => Math.round((Date.parse(to) - Date.parse(from)) / 60_000);

/**
 * The new task a typed line describes: a range gives start and due, a deadline the due alone; a
 * repetition counts only with a start date.
 */
export function creationBodyOf(parsed: ParsedTaskInput): TaskCreationBody {
  const body: TaskCreationBody = {
    title: parsed.title,
    startDate: parsed.startDate,
    importance: 'medium',
    taskState: 'todo',
    isPinned: false,
  };
  if (!isDated(parsed)) return body;
  if (parsed.dueDate) {
    body.dueDate = parsed.dueDate;
    if (parsed.startDate) {
      const minutes = minutesBetween(parsed.startDate, parsed.dueDate);
      body.duration = minutes <= MAX_DURATION_MINUTES ? minutes : null;
    }
  }
  if (parsed.startDate && parsed.isRecurring) {
    body.recurrenceRule = { freq: parsed.recurrencePattern ?? 'daily', interval: 1 };
    if (parsed.dueDate) return body;
    // A repetition needs a due time (the editor refuses one without): the editor's default hour,
    // kept on the start's day so a late daily task does not span two days.
    const start = new Date(parsed.startDate);
    const endOfDay = new Date(start.getFullYear(), start.getMonth(), start.getDate(), 23, 59);
    const due = new Date(Math.min(start.getTime() + REPEATING_MINUTES * 60_000, Math.max(endOfDay.getTime(), start.getTime())));
    body.dueDate = due.toISOString();
    body.duration = minutesBetween(parsed.startDate, body.dueDate);
  }
  return body;
}

export function parseLine(text: string): ParsedTaskInput {
  return parseTaskInput(text);
}

export function successMessage(title: string, pinned: boolean): string {
  return pinned ? `✓ 已创建「${title}」并生成便签` : `✓ 已创建「${title}」`;
}

export function failureMessage(error: unknown): string {
  return `❌ ${error instanceof Error && error.message ? error.message : '创建失败'}`;
}

/** The preview's time: short month, day, two-digit hour and minute, in Chinese. */
export function previewTime(iso: string): string {
  return new Date(iso).toLocaleString('zh-CN', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

/**
 * When the task falls: "🕐 12月17日 09:00", with " – 11:00" for a range (the day again only when the
 * end is on another), or "🕐 截止 12月23日 18:00" for a deadline; none for a line without a date.
 */
export function previewSpan(parsed: ParsedTaskInput): string | null {
  if (!isDated(parsed)) return null;
  const { startDate, dueDate } = parsed;
  if (!startDate) return dueDate ? `🕐 截止 ${previewTime(dueDate)}` : null;
  if (!dueDate) return `🕐 ${previewTime(startDate)}`;
  const sameDay = new Date(startDate).toDateString() === new Date(dueDate).toDateString();
  const end = sameDay
    ? new Date(dueDate).toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit' })
    : previewTime(dueDate);
  return `🕐 ${previewTime(startDate)} – ${end}`;
}

/** The preview's repetition mark with the pattern that will be saved, e.g. "🔄 重复 · 每年"; none without one. */
export function previewRepeat(parsed: ParsedTaskInput): string | null {
  if (!isDated(parsed) || !parsed.startDate || !parsed.isRecurring) return null;
  return `🔄 重复 · ${RECURRENCE_FREQ[parsed.recurrencePattern ?? 'daily'].choice}`;
}

/** Keys typed into a field belong to the field. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}
