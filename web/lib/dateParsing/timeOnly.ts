import { adjustHour, parseHour, parseMinute, type Period } from './numbers';
import { atTime, type RuleMatch } from './match';
import { HOUR_MARK, MINUTE, NUMBER, PERIOD } from './tokens';

const TIME = new RegExp(`(?:${PERIOD}\\s*)?${NUMBER}${HOUR_MARK}${MINUTE}?分?`);

/**
 * The first clock time in the text (an hour needs 点 or a colon), on `baseDate`'s day. A time without
 * its own period word takes `fallbackPeriod`.
 */
export function matchTime(text: string, baseDate: Date, fallbackPeriod?: Period): RuleMatch | null {
  const m = TIME.exec(text);
  if (!m) return null;
  const period = (m[1] as Period | undefined) ?? fallbackPeriod;
  const hour = adjustHour(parseHour(m[2]), period);
  const minute = m[3] ? parseMinute(m[3]) : 0;
  return {
    date: atTime(baseDate, hour, minute),
    day: atTime(baseDate, 0, 0),
    consumed: m[0].length,
    removeText: m[0],
    matchText: m[0],
  };
}

/** A clock time alone, such as 下午3点 or 10:30, on the base date's day. */
export function parseTimeOnly(text: string, baseDate: Date): RuleMatch | null {
  return matchTime(text, baseDate);
}
