import { startOfDay, type RuleMatch } from './match';
import type { Period } from './numbers';
import { matchDateRules } from './rules';
import { matchTime, nextTimeOnly, parseTimeOnly } from './timeOnly';
import { DEADLINE, PAST_DAY } from './tokens';

/** What a text says of a date: the moment, and where its words were. */
export interface Reading {
  /** The start; for a deadline, the due time. */
  date: Date;
  /** The end of a range. */
  due?: Date;
  /** `date` is when the task is due (周五前, 3天内): it has no start. */
  deadline: boolean;
  /** The day named, before a clock time may have moved `date` past it. */
  day: Date;
  /** The words name a time of day, not only a day. */
  hasTime: boolean;
  /** The text without the date words (and a 前 after them), not yet trimmed. */
  title: string;
  /** Where the date words end in the text read. */
  end: number;
  period?: Period;
  lunar?: true;
}

export type ReadingOrImpossible = Reading | 'impossible';

/** Cheaper than PAST_DAY, and true wherever it may match. */
const PAST_HINT = /昨|前天|上个?[周星礼]/;
/** A character no rule reads. */
const MASK = '\uE000';

/** The text with days gone and their times (昨晚8点) masked, so that no rule reads them; same length. */
export function maskPast(text: string): string {
  return PAST_HINT.test(text) ? text.replace(PAST_DAY, (words) => MASK.repeat(words.length)) : text;
}

/** A text as read (`masked`) and as typed, cut alike. */
interface Cut {
  masked: string;
  text: string;
  /** Length cut, a 前 after the words included. */
  length: number;
  before: boolean;
}

/** Both texts without `length` characters at `index`, and without a 前 right after them. */
function cutAt(masked: string, text: string, index: number, length: number): Cut {
  const deadline = DEADLINE.exec(masked.slice(index + length));
  const end = index + length + (deadline ? deadline[0].length : 0);
  return {
    masked: masked.slice(0, index) + masked.slice(end),
    text: text.slice(0, index) + text.slice(end),
    length: end - index,
    before: deadline !== null,
  };
}

/**
 * The date a text names: the longest rule, or a clock time alone (on the base date's day, or today,
 * or tomorrow once it has passed). The first clock time elsewhere in the text sets the time of the
 * chosen day; it is looked for outside the date words, so 周三三点 is Wednesday at 3, not an hour 33.
 * With `bareToday`, 今天 alone names today (one end of a range).
 */
export function readDate(text: string, now: Date, baseDate?: Date, bareToday = false): ReadingOrImpossible | null {
  const masked = maskPast(text);
  const rule = matchDateRules(masked, now, { bareToday });
  const chosen: RuleMatch | null = rule ?? (baseDate ? parseTimeOnly(masked, baseDate) : nextTimeOnly(masked, now));
  if (!chosen) return null;
  if (chosen.impossible) return 'impossible';
  const first = cutAt(masked, text, chosen.index, chosen.removeText.length);
  const time = rule ? matchTime(first.masked, chosen.day ?? chosen.date, chosen.impliedPeriod) : null;
  if (time?.impossible) return 'impossible';

  const reading: Reading = {
    date: time ? time.date : chosen.date,
    deadline: Boolean(chosen.deadline) || first.before,
    day: chosen.day ?? startOfDay(chosen.date),
    hasTime: Boolean(time ?? chosen.hasTime),
    title: first.text,
    end: chosen.index + first.length,
  };
  const period = time?.period ?? chosen.period;
  if (period) reading.period = period;
  if (chosen.lunar) reading.lunar = true;
  if (time) {
    const second = cutAt(first.masked, first.text, time.index, time.removeText.length);
    reading.title = second.text;
    reading.deadline ||= second.before;
    // Back in the text's own places: the time lies after the cut words or before them.
    const timeIndex = time.index >= chosen.index ? time.index + first.length : time.index;
    reading.end = Math.max(reading.end, timeIndex + second.length);
  }
  return reading;
}
