import type { Period } from './numbers';

/** One rule's reading of a text. */
export interface RuleMatch {
  date: Date;
  /** Where the match begins in the text read; `removeText` begins there too. */
  index: number;
  /** Length of the whole text the rule matched. */
  consumed: number;
  /** What to cut out of the title. */
  removeText: string;
  matchText: string;
  /** The words name a time of day (an hour, 下午, 今晚, 2小时后), not only a day. */
  hasTime?: true;
  /** The part of the day the time was read with, which the end of a range without its own takes. */
  period?: Period;
  /** The time says its own part of the day (晚上11点, 3pm) rather than taking one from elsewhere. */
  ownPeriod?: true;
  /** The words name a deadline (3天内): `date` is the due time, and there is no start. */
  deadline?: true;
  /**
   * The next day of its kind from now (周三, 5号, 3月8日): the end of a range counts it from the
   * range's first day instead.
   */
  nextOccurrence?: true;
  /** A period the words imply without saying it (今晚), applied to a later time without its own. */
  impliedPeriod?: Period;
  /** The day the words name, when the clock time may have rolled `date` past it (晚上12点). */
  day?: Date;
  /** The words name a day or time that does not exist (2月30日, 25点): the text then carries no date. */
  impossible?: true;
  /** A lunar date; its Gregorian day changes every year, so 每年 cannot repeat it. */
  lunar?: true;
}

/** A date rule reads the first place in the text where its pattern matches. */
export type Rule = (text: string, now: Date, options?: { bareToday?: boolean }) => RuleMatch | null;

/** `day`'s calendar day at the given clock time; hours and minutes beyond range roll over. */
export function atTime(day: Date, hour: number, minute: number, dayOffset = 0): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + dayOffset, hour, minute, 0, 0);
}

export function startOfDay(day: Date): Date {
  return atTime(day, 0, 0);
}

/** `month` counts from 0 and may run past 11 into the next years. */
export function daysInMonth(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate();
}

export function wholeMatch(m: RegExpExecArray, date: Date): RuleMatch {
  return { date, index: m.index, consumed: m[0].length, removeText: m[0], matchText: m[0] };
}

export function impossibleMatch(m: RegExpExecArray): RuleMatch {
  return { ...wholeMatch(m, new Date(Number.NaN)), impossible: true };
}
