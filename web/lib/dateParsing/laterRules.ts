import { atTime, daysInMonth, startOfDay, wholeMatch, type Rule, type RuleMatch } from './match';
import { DEADLINE_HOUR, DEFAULT_HOUR, parseChineseNumber } from './numbers';

// Spans of time from now: 3天后, 两周后, 三个月后, 半小时后, 5分钟之后 (a moment), and 3天内, 一周内,
// 本周内 (a deadline: the due time is set, the start left empty).
//
// When a deadline is due: one counted in seconds, minutes or hours (半小时内, 2小时之内) exactly that
// long from now; one counted in days, weeks, months or years (3天内, 两个礼拜内, 1个月之内), and
// 本周内, 本月内 and 今天内, at 18:00 of its last day (DEADLINE_HOUR), or at 23:59 when that has
// passed already (今天内 typed at 20:00). A moment later in days or more is at 09:00 of its day.

const SECOND_MS = 1000;
const MINUTE_MS = 60 * SECOND_MS;
const HOUR_MS = 60 * MINUTE_MS;
/** Counts beyond these name no span (2027年后 is "after the year 2027"). */
const MAX_YEARS = 99;
const MAX_COUNT = 100_000;

// A count (digits, perhaps with a fraction, numerals, or 半), perhaps 个 and a further 半 (一个半小时), a unit and its ending.
// 月 and 钟 count only with 个: 3月后 is "after March", 三个月后 three months.
const SPAN =
  /((?<![0-9.])[0-9]+(?:\.[0-9]+)?|[一二两三四五六七八九十]+|半)\s*(个)?(半)?\s*(秒钟|秒|分钟|分|小时|钟头|钟|天|日|周|星期|礼拜|月|年)(之后|过后|以后|后|之内|以内|内)/;
const THIS_SPAN = /(本周|这周|这个?星期|本月|这个?月|今天|今日)(?:之内|以内|内)/;

const CLOCK_UNITS: Readonly<Record<string, number>> = { 秒钟: SECOND_MS, 秒: SECOND_MS, 分钟: MINUTE_MS, 分: MINUTE_MS, 小时: HOUR_MS, 钟头: HOUR_MS, 钟: HOUR_MS };

function isWithin(ending: string): boolean {
  return ending.endsWith('内');
}

/** 18:00 of `day`, or the day's last minute once 18:00 has passed. */
export function deadlineOn(day: Date, now: Date): Date {
  const due = atTime(day, DEADLINE_HOUR, 0);
  return due < now ? atTime(day, 23, 59) : due;
}

/** The same day of the month `months` on, at 09:00; a day the month lacks is its last (1月31日 + 1个月). */
function monthsOn(now: Date, months: number): Date {
  const year = now.getFullYear();
  const month = now.getMonth() + months;
  return new Date(year, month, Math.min(now.getDate(), daysInMonth(year, month)), DEFAULT_HOUR);
}

/** The moment the span names, or null when its words are no span (半天, 3月后, 半分钟). */
function spanEnd(m: RegExpExecArray, now: Date): { date: Date; clock: boolean } | null {
  const [, countText, unitCount, extraHalf, unit] = m;
  const counted = /^[0-9]/.test(countText) ? Number(countText) : parseChineseNumber(countText);
  const count = countText === '半' ? 0.5 : counted + (extraHalf ? 0.5 : 0);
  const clockUnit = CLOCK_UNITS[unit];
  if (((unit === '钟' || unit === '月') && !unitCount) || count > MAX_COUNT) return null;
  if (clockUnit) {
    // Part of a second or minute is no span worth a date; part of an hour is (1.5小时).
    if (count % 1 !== 0 && clockUnit !== HOUR_MS) return null;
    // Elapsed time: two hours later is two hours later, whatever the clock does meanwhile.
    return { date: new Date(now.getTime() + count * clockUnit), clock: true };
  }
  // Half a year is six months; part of a day or week says no day.
  if (count % 1 !== 0 && (unit !== '年' || (count * 12) % 1 !== 0)) return null;
  if (unit === '月') return { date: monthsOn(now, count), clock: false };
  if (unit === '年') return count > MAX_YEARS ? null : { date: monthsOn(now, count * 12), clock: false };
  const days = unit === '天' || unit === '日' ? count : count * 7;
  return { date: atTime(now, DEFAULT_HOUR, 0, days), clock: false };
}

function spanMatch(m: RegExpExecArray, date: Date, clock: boolean, deadline: boolean): RuleMatch {
  const match = wholeMatch(m, date);
  if (clock) match.hasTime = true;
  if (deadline) match.deadline = true;
  return match;
}

export const later: Rule = (text, now) => {
  const m = SPAN.exec(text);
  if (!m || isWithin(m[5])) return null;
  const end = spanEnd(m, now);
  return end && spanMatch(m, end.date, end.clock, false);
};

export const within: Rule = (text, now) => {
  const m = SPAN.exec(text);
  if (m && isWithin(m[5])) {
    const end = spanEnd(m, now);
    return end && spanMatch(m, end.clock ? end.date : deadlineOn(end.date, now), true, true);
  }
  const span = THIS_SPAN.exec(text);
  if (!span) return null;
  const today = startOfDay(now);
  let last = today;
  if (span[1].endsWith('月')) last = new Date(now.getFullYear(), now.getMonth() + 1, 0);
  else if (!span[1].startsWith('今')) last = atTime(today, 0, 0, 7 - (now.getDay() || 7));
  return spanMatch(span, deadlineOn(last, now), true, true);
};
