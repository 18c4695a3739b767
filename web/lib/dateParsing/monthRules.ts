import { daysInMonth, impossibleMatch, startOfDay, wholeMatch, type Rule } from './match';
import { DEFAULT_HOUR, parseChineseNumber } from './numbers';
import { AFTER_DAY_OF_MONTH, BEFORE_DAY_OF_MONTH, NUMBER } from './tokens';

// Days named by month: 12月25日, 5号, 下个月3号, 月底. A day that passed this month or year means the
// next one; a day that exists in no such month is impossible.

const MONTH_DAY = new RegExp(`${NUMBER}\\s*月\\s*${NUMBER}\\s*[日号]?(?![次回遍趟个])`);
const DAY_OF_MONTH = new RegExp(`(?:(下个?|本|这个?)月\\s*|${BEFORE_DAY_OF_MONTH})${NUMBER}\\s*[号日]${AFTER_DAY_OF_MONTH}`);
const MONTH_END = new RegExp(`(?:(下个?|本|这个?)|${NUMBER}\\s*)?月底`);

/** Days in each month of a leap year. */
const LONGEST_MONTH = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
/** Eight years always hold a 29 February. */
const LEAP_SEARCH_YEARS = 8;

/** `month` counts from 0 and may run past 11. */
export function lastDayOfMonth(year: number, month: number): Date {
  return new Date(year, month + 1, 0, DEFAULT_HOUR);
}

/** Day `day` (1 to 31) of the first month from `month` on that has it: 31 skips the short months. */
export function firstMonthWithDay(year: number, month: number, day: number): Date {
  let offset = month;
  while (daysInMonth(year, offset) < day) offset++;
  return new Date(year, offset, day, DEFAULT_HOUR);
}

/** The next `month`/`day` (month from 1) whose day is not over, or null when no year has it. */
export function nextMonthDay(now: Date, month: number, day: number): Date | null {
  if (month < 1 || month > 12 || day < 1 || day > LONGEST_MONTH[month - 1]) return null;
  const today = startOfDay(now);
  for (let year = now.getFullYear(); year <= now.getFullYear() + LEAP_SEARCH_YEARS; year++) {
    if (day > daysInMonth(year, month - 1)) continue;
    // Only a day already over moves on: 12月16日下午3点 typed on the morning of 16 December is today.
    const date = new Date(year, month - 1, day, DEFAULT_HOUR);
    if (date >= today) return date;
  }
  return null;
}

export const monthDay: Rule = (text, now) => {
  const m = MONTH_DAY.exec(text);
  if (!m) return null;
  const date = nextMonthDay(now, parseChineseNumber(m[1]), parseChineseNumber(m[2]));
  return date ? { ...wholeMatch(m, date), nextOccurrence: true } : impossibleMatch(m);
};

export const dayOfMonth: Rule = (text, now) => {
  const m = DAY_OF_MONTH.exec(text);
  if (!m) return null;
  const [, month, dayText] = m;
  const day = parseChineseNumber(dayText);
  const year = now.getFullYear();
  if (!month) {
    // 50号 is a number, not a day.
    if (day < 1 || day > 31) return null;
    // This month's, or the next month's that has it once this month's is over.
    const date = firstMonthWithDay(year, now.getMonth(), day);
    const match = wholeMatch(m, date < startOfDay(now) ? firstMonthWithDay(year, now.getMonth() + 1, day) : date);
    return { ...match, nextOccurrence: true };
  }
  const offset = month.startsWith('下') ? 1 : 0;
  if (day < 1 || day > daysInMonth(year, now.getMonth() + offset)) return impossibleMatch(m);
  const date = new Date(year, now.getMonth() + offset, day, DEFAULT_HOUR);
  // 本月3号 said on the 16th is a day already gone.
  return date < startOfDay(now) ? null : wholeMatch(m, date);
};

export const monthEnd: Rule = (text, now) => {
  const m = MONTH_END.exec(text);
  if (!m) return null;
  const [, relative, monthText] = m;
  const year = now.getFullYear();
  if (!monthText) return wholeMatch(m, lastDayOfMonth(year, now.getMonth() + (relative?.startsWith('下') ? 1 : 0)));
  const month = parseChineseNumber(monthText) - 1;
  if (month < 0 || month > 11) return impossibleMatch(m);
  return wholeMatch(m, lastDayOfMonth(month < now.getMonth() ? year + 1 : year, month));
};
