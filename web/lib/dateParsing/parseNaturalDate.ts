import { deadlineOn } from './laterRules';
import { readRange } from './ranges';
import { readDate } from './reading';
import { EDGE_FILLER } from './tokens';

export type RecurrencePattern = 'daily' | 'weekly' | 'monthly' | 'yearly';

export interface NaturalDate {
  /** The start; null for a deadline (周五前, 3天内), which has a due time only. */
  date: Date | null;
  /** The due time: the end of a range (9点到11点) or a deadline. */
  due?: Date;
  /** The title with the date words cut out. */
  text: string;
  isRecurring: boolean;
  recurrencePattern?: RecurrencePattern;
}

/** A line that names a date: a start, a due time (a range's end or a deadline), or both. */
export interface DatedTaskInput {
  title: string;
  startDate: string | null;
  dueDate?: string;
  isRecurring: boolean;
  recurrencePattern?: RecurrencePattern;
}

/** Without a date: the trimmed text and a null start only. */
export type ParsedTaskInput = DatedTaskInput | { title: string; startDate: null };

export function isDated(parsed: ParsedTaskInput): parsed is DatedTaskInput {
  return 'isRecurring' in parsed;
}

function recurrenceOf(text: string): RecurrencePattern | undefined {
  if (text.includes('每天')) return 'daily';
  if (text.includes('每周')) return 'weekly';
  if (text.includes('每月')) return 'monthly';
  if (text.includes('每年')) return 'yearly';
  return undefined;
}

const isValid = (date: Date | undefined) => date === undefined || !Number.isNaN(date.getTime());

/**
 * The date and time a Chinese task text names, and the text without them. A clock time alone falls on
 * the base date's day, or without one on today, or tomorrow once it has passed. A range (9点到11点)
 * gives a start and a due time; a deadline (周五前, 3天内) a due time only. Words naming a day or time
 * that cannot exist (25点, 2月30日) or a year already past leave the text without a date.
 */
export function parseNaturalDate(text: unknown, baseDate?: Date): NaturalDate | null {
  if (typeof text !== 'string') return null;
  const now = new Date();
  const reading = readRange(text, now, baseDate) ?? readDate(text, now, baseDate);
  if (!reading || reading === 'impossible') return null;

  let recurrencePattern = recurrenceOf(text);
  // A lunar day falls on another Gregorian day each year, which a yearly repetition cannot follow.
  if (reading.lunar && recurrencePattern === 'yearly') recurrencePattern = undefined;
  // A repetition counts from its start, so 每天下午5点前打卡 keeps 17:00 as one.
  const deadline = reading.deadline && recurrencePattern === undefined;
  let start: Date | null = reading.date;
  let due = reading.due;
  if (deadline) {
    // Before a day named without a time: due at the end of its working day.
    due = reading.hasTime ? reading.date : deadlineOn(reading.day, now);
    start = null;
  }
  // Counts too large for the calendar (99999999天后).
  if (!isValid(start ?? undefined) || !isValid(due)) return null;

  let title = reading.title.trim().replace(EDGE_FILLER, '');
  if (!title) title = text.trim();
  const result: NaturalDate = { date: start, text: title, isRecurring: recurrencePattern !== undefined };
  if (due) result.due = due;
  if (recurrencePattern) result.recurrencePattern = recurrencePattern;
  return result;
}

/** What the quick-create bar and the editor need from a typed title. */
export function parseTaskInput(text: string, baseDate?: Date): ParsedTaskInput {
  const parsed = parseNaturalDate(text, baseDate);
  if (!parsed) return { title: typeof text === 'string' ? text.trim() : '', startDate: null };
  const result: DatedTaskInput = {
    title: parsed.text,
    startDate: parsed.date ? parsed.date.toISOString() : null,
    isRecurring: parsed.isRecurring,
  };
  if (parsed.due) result.dueDate = parsed.due.toISOString();
  if (parsed.recurrencePattern) result.recurrencePattern = parsed.recurrencePattern;
  return result;
}
