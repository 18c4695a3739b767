import { matchDateRules } from './rules';
import { matchTime, nextTimeOnly, parseTimeOnly } from './timeOnly';
import { DEADLINE, EDGE_FILLER } from './tokens';

export type RecurrencePattern = 'daily' | 'weekly' | 'monthly' | 'yearly';

export interface NaturalDate {
  date: Date;
  /** The title with the date words cut out. */
  text: string;
  isRecurring: boolean;
  recurrencePattern?: RecurrencePattern;
}

export type ParsedTaskInput =
  | { title: string; startDate: string; isRecurring: boolean; recurrencePattern?: RecurrencePattern }
  | { title: string; startDate: null };

function recurrenceOf(text: string): RecurrencePattern | undefined {
  if (text.includes('每天')) return 'daily';
  if (text.includes('每周')) return 'weekly';
  if (text.includes('每月')) return 'monthly';
  if (text.includes('每年')) return 'yearly';
  return undefined;
}

/** The title without the first occurrence of some date words, and without a 前 right after them. */
function cutOut(title: string, words: string): string {
  const start = title.indexOf(words);
  if (start < 0) return title;
  let end = start + words.length;
  const deadline = DEADLINE.exec(title.slice(end));
  if (deadline) end += deadline[0].length;
  return title.slice(0, start) + title.slice(end);
}

/**
 * The date and time a Chinese task text names, and the text without them. A clock time alone falls on
 * the base date's day, or without one on today, or tomorrow once it has passed. Words naming a day or
 * time that cannot exist (25点, 2月30日) leave the text without a date.
 */
export function parseNaturalDate(text: unknown, baseDate?: Date): NaturalDate | null {
  if (typeof text !== 'string') return null;
  const now = new Date();
  const rule = matchDateRules(text, now);
  const chosen = rule ?? (baseDate ? parseTimeOnly(text, baseDate) : nextTimeOnly(text, now));
  if (!chosen || chosen.impossible) return null;

  // The first clock time elsewhere in the text sets the time of the chosen day. It is looked for
  // outside the date words, so 周三三点 is Wednesday at 3, not an hour 33.
  let title = cutOut(text, chosen.removeText);
  const time = rule ? matchTime(title, chosen.day ?? chosen.date, chosen.impliedPeriod) : null;
  if (time?.impossible) return null;
  const date = time ? time.date : chosen.date;
  if (time) title = cutOut(title, time.matchText);
  title = title.trim().replace(EDGE_FILLER, '');
  if (!title) title = text.trim();

  let recurrencePattern = recurrenceOf(text);
  // A lunar day falls on another Gregorian day each year, which a yearly repetition cannot follow.
  if (chosen.lunar && recurrencePattern === 'yearly') recurrencePattern = undefined;
  const result: NaturalDate = { date, text: title, isRecurring: recurrencePattern !== undefined };
  if (recurrencePattern) result.recurrencePattern = recurrencePattern;
  return result;
}

/** What the quick-create bar and the editor need from a typed title. */
export function parseTaskInput(text: string, baseDate?: Date): ParsedTaskInput {
  const parsed = parseNaturalDate(text, baseDate);
  if (!parsed) return { title: typeof text === 'string' ? text.trim() : '', startDate: null };
  const result: ParsedTaskInput = { title: parsed.text, startDate: parsed.date.toISOString(), isRecurring: parsed.isRecurring };
  if (parsed.recurrencePattern) result.recurrencePattern = parsed.recurrencePattern;
  return result;
}
