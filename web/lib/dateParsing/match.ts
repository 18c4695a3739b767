import type { Period } from './numbers';

/** One rule's reading of a text. */
export interface RuleMatch {
  date: Date;
  /** Length of the whole text the rule matched. */
  consumed: number;
  /** What to cut out of the title. */
  removeText: string;
  matchText: string;
  /** A period the words imply without saying it (今晚), applied to a later time without its own. */
  impliedPeriod?: Period;
  /** The day the words name, when the clock time may have rolled `date` past it (晚上12点). */
  day?: Date;
}

/** `day`'s calendar day at the given clock time; hours and minutes beyond range roll over. */
export function atTime(day: Date, hour: number, minute: number, dayOffset = 0): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + dayOffset, hour, minute, 0, 0);
}
