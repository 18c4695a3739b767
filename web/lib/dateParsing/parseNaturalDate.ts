import { matchDateRules } from './rules';
import { matchTime, parseTimeOnly } from './timeOnly';
import { EDGE_FILLER } from './tokens';

export type RecurrencePattern = 'daily' | 'weekly' | 'monthly';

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
  return undefined;
}

/**
 * The date and time a Chinese task text names, and the text without them. Without a date phrase, a
 * clock time alone counts only when a base date gives it a day.
 */
export function parseNaturalDate(text: unknown, baseDate?: Date): NaturalDate | null {
  if (typeof text !== 'string') return null;
  const now = new Date();
  const chosen = matchDateRules(text, now) ?? (baseDate ? parseTimeOnly(text, baseDate) : null);
  if (!chosen) return null;

  // The first clock time anywhere in the text sets the time of the chosen day.
  const time = matchTime(text, chosen.day ?? chosen.date, chosen.impliedPeriod);
  const date = time ? time.date : chosen.date;

  let title = text.replace(chosen.removeText, '');
  if (time) title = title.replace(time.matchText, '');
  title = title.trim().replace(EDGE_FILLER, '');
  if (!title) title = text.trim();

  const recurrencePattern = recurrenceOf(text);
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
