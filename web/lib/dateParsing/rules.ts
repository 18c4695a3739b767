import { later, within } from './laterRules';
import { lunarDate } from './lunar';
import { atTime, impossibleMatch, wholeMatch, type Rule, type RuleMatch } from './match';
import { dayOfMonth, firstMonthWithDay, lastDayOfMonth, monthDay, monthEnd, nextMonthDay } from './monthRules';
import { adjustHour, DEFAULT_HOUR, isClockTime, parseChineseNumber, parseMinute, periodDefaultHour, periodOf, type Period } from './numbers';
import { AFTER_WEEKDAY, BEFORE_WEEK_WORD, HOUR_MARK, MINUTE, NUMBER, PERIOD, WEEK_WORD, WEEKDAY } from './tokens';
import { numericDate, shortNumericDate, yearDate } from './yearRules';

// The date rules, in order of precedence on equal match length. Each reads the first place in the text
// where its pattern matches; `now` is read once per parse.

const CLOCK = `(?:${NUMBER}(${HOUR_MARK})?${MINUTE}?分?)?`;
const TODAY = new RegExp(`((今天|今日|今晚|今早|今晨)[的\\s]*(?:${PERIOD}\\s*)?)${CLOCK}`);
const COMING_DAY = new RegExp(
  `((大后天|后天|明天|明日|明早|明晚|明晨)(?:(上午|下午|晚上|早上|凌晨|中午|傍晚|半夜|夜里)\\s*)?)${CLOCK}`,
);
const WEEKDAY_RULE = new RegExp(`(?:(下下个?|下个?|这个?|本)|${BEFORE_WEEK_WORD})${WEEK_WORD}${WEEKDAY}${AFTER_WEEKDAY}`);
const REPEAT = new RegExp(
  `每天\\s*(?:${WEEK_WORD}${WEEKDAY}${AFTER_WEEKDAY})?` +
    `|每周\\s*(?:${WEEK_WORD}?${WEEKDAY}${AFTER_WEEKDAY})?` +
    `|每月\\s*(?:${WEEK_WORD}${WEEKDAY}${AFTER_WEEKDAY}|${NUMBER}\\s*[日号]?|(底))?` +
    `|每年\\s*(?:${NUMBER}\\s*月\\s*${NUMBER}\\s*[日号]?)?`,
);

const COMING_DAY_OFFSET: Readonly<Record<string, number>> = { 明天: 1, 明日: 1, 明早: 1, 明晚: 1, 明晨: 1, 后天: 2, 大后天: 3 };
/** The part of the day a day word says by itself: 今晚8点 is 20:00. */
const IMPLIED_PERIOD: Readonly<Record<string, Period>> = { 今晚: '晚上', 明晚: '晚上', 今早: '早晨', 今晨: '早晨', 明早: '早晨', 明晨: '早晨' };

/** 1 Monday … 7 Sunday. */
function isoWeekday(date: Date): number {
  return date.getDay() || 7;
}

function weekdayNumber(ch: string): number {
  if (ch === '日' || ch === '天') return 7;
  return ch >= '1' && ch <= '7' ? Number(ch) : '一二三四五六七'.indexOf(ch) + 1;
}

/**
 * A bare numeral right after the day word is an hour only with 点 or a colon after it, or a period
 * word before it: 明天一起吃饭 is not 01:00.
 */
function isHour(period: string | undefined, mark: string | undefined): boolean {
  return period !== undefined || mark !== undefined;
}

/**
 * A day word, perhaps a period word and perhaps an hour, read as the day `offset` days from now. With
 * an hour only the day word leaves the title, and the time is read again from the rest; a period word
 * without an hour is part of the date (明天下午写周报 is 写周报) and applies to a later time, as the
 * period a day word implies does.
 */
function dayWithClock(m: RegExpExecArray, now: Date, offset: number): RuleMatch {
  const [whole, prefix, dayWord, periodText, hourText, mark, minuteText] = m;
  const withHour = hourText !== undefined && isHour(periodText, mark);
  const impliedPeriod = (withHour ? undefined : periodOf(periodText)) ?? IMPLIED_PERIOD[dayWord];
  const period = periodOf(periodText) ?? impliedPeriod;
  const typedHour = withHour ? parseChineseNumber(hourText) : 0;
  const minute = withHour && minuteText ? parseMinute(minuteText) : 0;
  const hour = withHour ? adjustHour(typedHour, period) : periodDefaultHour(period);
  const match: RuleMatch = {
    date: atTime(now, hour, minute, offset),
    day: atTime(now, 0, 0, offset),
    index: m.index,
    consumed: (withHour ? whole : prefix).length,
    removeText: !withHour && periodText ? prefix.trimEnd() : dayWord,
    matchText: withHour ? whole : prefix,
  };
  if (withHour || period) match.hasTime = true;
  if (period) match.period = period;
  if (periodText) match.ownPeriod = true;
  if (impliedPeriod) match.impliedPeriod = impliedPeriod;
  if (withHour && !isClockTime(typedHour, minute)) match.impossible = true;
  return match;
}

const today: Rule = (text, now, options) => {
  const m = TODAY.exec(text);
  if (!m) return null;
  // 今天 alone names no time of day; it names a day only as one end of a range (今天到周五).
  const bare = (m[2] === '今天' || m[2] === '今日') && m[3] === undefined && !isHour(undefined, m[5]);
  if (bare && !options?.bareToday) return null;
  return dayWithClock(m, now, 0);
};

const comingDay: Rule = (text, now) => {
  const m = COMING_DAY.exec(text);
  return m && dayWithClock(m, now, COMING_DAY_OFFSET[m[2]]);
};

const weekday: Rule = (text, now) => {
  const m = WEEKDAY_RULE.exec(text);
  if (!m) return null;
  const [, prefix, weekdayChar] = m;
  const diff = weekdayNumber(weekdayChar) - isoWeekday(now);
  let days: number;
  if (prefix?.startsWith('下')) days = (prefix.startsWith('下下') ? 14 : 7) + diff;
  else if (prefix) days = diff;
  else days = diff > 0 ? diff : 7 + diff;
  // 本周一 said on a Wednesday names a day already gone: no coming date.
  if (days < 0) return null;
  const match = wholeMatch(m, atTime(now, DEFAULT_HOUR, 0, days));
  if (!prefix) match.nextOccurrence = true;
  return match;
};

const repetition: Rule = (text, now) => {
  const m = REPEAT.exec(text);
  if (!m) return null;
  const [, dailyWeekday, weeklyWeekday, monthlyWeekday, dayText, monthEndMark, yearMonth, yearDay] = m;
  const weekdayChar = dailyWeekday ?? weeklyWeekday ?? monthlyWeekday;
  if (weekdayChar) {
    const diff = weekdayNumber(weekdayChar) - isoWeekday(now);
    return wholeMatch(m, atTime(now, DEFAULT_HOUR, 0, diff >= 0 ? diff : diff + 7));
  }
  if (dayText || monthEndMark) {
    const day = dayText ? parseChineseNumber(dayText) : 31;
    if (day < 1 || day > 31) return impossibleMatch(m);
    // A day some months lack (31) means the next month that has it; 每月底 is each month's last day.
    const inMonth = (offset: number) =>
      dayText
        ? firstMonthWithDay(now.getFullYear(), now.getMonth() + offset, day)
        : lastDayOfMonth(now.getFullYear(), now.getMonth() + offset);
    const date = inMonth(0);
    return wholeMatch(m, date < now ? inMonth(1) : date);
  }
  if (yearMonth) {
    const date = nextMonthDay(now, parseChineseNumber(yearMonth), parseChineseNumber(yearDay));
    return date ? wholeMatch(m, date) : impossibleMatch(m);
  }
  return wholeMatch(m, atTime(now, DEFAULT_HOUR, 0, 1));
};

const DATE_RULES: readonly Rule[] = [
  today, comingDay, later, weekday, monthDay, within, repetition, dayOfMonth, monthEnd, lunarDate, yearDate, numericDate,
  shortNumericDate,
];

/** The longest match of all rules; on equal length the earlier rule. It may name an impossible day. */
export function matchDateRules(text: string, now: Date, options?: { bareToday?: boolean }): RuleMatch | null {
  let best: RuleMatch | null = null;
  for (const rule of DATE_RULES) {
    const m = rule(text, now, options);
    if (m && (!best || m.consumed > best.consumed)) best = m;
  }
  return best;
}
