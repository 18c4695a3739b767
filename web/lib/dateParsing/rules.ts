import { adjustHour, parseChineseNumber, parseMinute, type Period } from './numbers';
import { atTime, type RuleMatch } from './match';
import { HOUR_MARK, MINUTE, NUMBER, PERIOD, WEEK_WORD, WEEKDAY } from './tokens';

// The date rules, in order of precedence on equal match length. Each reads the first place in the text
// where its pattern matches; `now` is read once per parse.

type Rule = (text: string, now: Date) => RuleMatch | null;

const DEFAULT_HOUR = 9;
const HOUR_MS = 3_600_000;
const MINUTE_MS = 60_000;

const TODAY = new RegExp(`(今天|今晚|今早|今晨)[的\\s]*(?:${PERIOD}\\s*)?${NUMBER}(${HOUR_MARK})?${MINUTE}?分?`);
const COMING_DAY = new RegExp(`((大后天|后天|明天)(?:(上午|下午|晚上|凌晨)\\s*)?)(?:${NUMBER}(${HOUR_MARK})?${MINUTE}?分?)?`);
const DAYS_LATER = new RegExp(`${NUMBER}\\s*天后`);
const WEEKDAY_RULE = new RegExp(`(下下|下)?${WEEK_WORD}${WEEKDAY}`);
const MONTH_DAY = new RegExp(`${NUMBER}\\s*月\\s*${NUMBER}\\s*日?`);
const HOURS_LATER = new RegExp(`${NUMBER}\\s*(小时|钟头|分钟|分)后`);
const REPEAT = new RegExp(
  `每天\\s*(?:${WEEK_WORD}${WEEKDAY})?` +
    `|每周\\s*(?:${WEEK_WORD}?${WEEKDAY})?` +
    `|每月\\s*(?:${WEEK_WORD}${WEEKDAY}|${NUMBER}\\s*日?)?`,
);

const COMING_DAY_OFFSET: Readonly<Record<string, number>> = { 明天: 1, 后天: 2, 大后天: 3 };

/** With a period word but no hour: 下午 alone means mid-afternoon, not 9 + 12 = 21:00. */
const PERIOD_DEFAULT_HOUR: Partial<Record<Period, number>> = { 下午: 15 };

/** 1 Monday … 7 Sunday. */
function isoWeekday(date: Date): number {
  return date.getDay() || 7;
}

function weekdayNumber(ch: string): number {
  return ch >= '1' && ch <= '7' ? Number(ch) : '一二三四五六七'.indexOf(ch) + 1;
}

/**
 * A bare numeral right after the day word is an hour only with 点 or a colon after it, or a period
 * word before it: 明天一起吃饭 is not 01:00.
 */
function isHour(period: string | undefined, mark: string | undefined): boolean {
  return period !== undefined || mark !== undefined;
}

const today: Rule = (text, now) => {
  const m = TODAY.exec(text);
  if (!m) return null;
  const [whole, dayWord, explicitPeriod, hourText, mark, minuteText] = m;
  if (!isHour(explicitPeriod, mark)) return null;
  // 今晚 says evening: 今晚8点 is 20:00.
  const impliedPeriod: Period | undefined = dayWord === '今晚' ? '晚上' : undefined;
  const hour = adjustHour(parseChineseNumber(hourText), (explicitPeriod as Period | undefined) ?? impliedPeriod);
  const minute = minuteText ? parseMinute(minuteText) : 0;
  return {
    date: atTime(now, hour, minute),
    day: atTime(now, 0, 0),
    consumed: whole.length,
    removeText: dayWord,
    matchText: whole,
    impliedPeriod,
  };
};

const comingDay: Rule = (text, now) => {
  const m = COMING_DAY.exec(text);
  if (!m) return null;
  const [whole, prefix, dayWord, periodText, hourText, mark, minuteText] = m;
  const period = periodText as Period | undefined;
  const offset = COMING_DAY_OFFSET[dayWord];
  const withHour = hourText !== undefined && isHour(period, mark);
  const matched = withHour ? whole : prefix;
  const hour = withHour
    ? adjustHour(parseChineseNumber(hourText), period)
    : (period && PERIOD_DEFAULT_HOUR[period]) ?? adjustHour(DEFAULT_HOUR, period);
  const minute = withHour && minuteText ? parseMinute(minuteText) : 0;
  return {
    date: atTime(now, hour, minute, offset),
    day: atTime(now, 0, 0, offset),
    consumed: matched.length,
    removeText: dayWord,
    matchText: matched,
  };
};

const daysLater: Rule = (text, now) => {
  const m = DAYS_LATER.exec(text);
  if (!m) return null;
  return wholeMatch(m, atTime(now, DEFAULT_HOUR, 0, parseChineseNumber(m[1])));
};

const weekday: Rule = (text, now) => {
  const m = WEEKDAY_RULE.exec(text);
  if (!m) return null;
  const target = weekdayNumber(m[2]);
  const current = isoWeekday(now);
  let days: number;
  if (m[1]) days = (m[1] === '下下' ? 14 : 7) + target - current;
  else days = target > current ? target - current : 7 + target - current;
  return wholeMatch(m, atTime(now, DEFAULT_HOUR, 0, days));
};

const monthDay: Rule = (text, now) => {
  const m = MONTH_DAY.exec(text);
  if (!m) return null;
  const month = parseChineseNumber(m[1]) - 1;
  const day = parseChineseNumber(m[2]);
  let date = new Date(now.getFullYear(), month, day, DEFAULT_HOUR, 0, 0, 0);
  // Only a day already over moves to next year: 12月16日下午3点 typed on the morning of 16 December is today.
  if (date < atTime(now, 0, 0)) date = new Date(now.getFullYear() + 1, month, day, DEFAULT_HOUR, 0, 0, 0);
  return wholeMatch(m, date);
};

const hoursLater: Rule = (text, now) => {
  const m = HOURS_LATER.exec(text);
  if (!m) return null;
  const unit = m[2] === '小时' || m[2] === '钟头' ? HOUR_MS : MINUTE_MS;
  // Elapsed time: two hours later is two hours later, whatever the clock does meanwhile.
  return wholeMatch(m, new Date(now.getTime() + parseChineseNumber(m[1]) * unit));
};

const repetition: Rule = (text, now) => {
  const m = REPEAT.exec(text);
  if (!m) return null;
  const weekdayChar = m[1] ?? m[2] ?? m[3];
  const dayOfMonth = m[4];
  if (weekdayChar) {
    const diff = weekdayNumber(weekdayChar) - isoWeekday(now);
    return wholeMatch(m, atTime(now, DEFAULT_HOUR, 0, diff >= 0 ? diff : diff + 7));
  }
  if (dayOfMonth) {
    const n = parseChineseNumber(dayOfMonth);
    let date = new Date(now.getFullYear(), now.getMonth(), n, DEFAULT_HOUR, 0, 0, 0);
    if (date < now) date = new Date(now.getFullYear(), now.getMonth() + 1, n, DEFAULT_HOUR, 0, 0, 0);
    return wholeMatch(m, date);
  }
  return wholeMatch(m, atTime(now, DEFAULT_HOUR, 0, 1));
};

function wholeMatch(m: RegExpExecArray, date: Date): RuleMatch {
  return { date, consumed: m[0].length, removeText: m[0], matchText: m[0] };
}

const DATE_RULES: readonly Rule[] = [today, comingDay, daysLater, weekday, monthDay, hoursLater, repetition];

/** The longest match of all rules; on equal length the earlier rule. */
export function matchDateRules(text: string, now: Date): RuleMatch | null {
  let best: RuleMatch | null = null;
  for (const rule of DATE_RULES) {
    const m = rule(text, now);
    if (m && (!best || m.consumed > best.consumed)) best = m;
  }
  return best;
}
