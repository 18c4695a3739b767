import { adjustHour, isClockTime, parseChineseNumber, parseMinute, periodDefaultHour, periodOf, type Period } from './numbers';
import { atTime, startOfDay, type RuleMatch } from './match';
import { DAY_PART, HOUR_MARK, MERIDIEM, MINUTE, NUMBER, PERIOD, SECONDS } from './tokens';

// Not a clock time: 第三点 or 第十三点 (a point made), or 一点 after a comparative (晚一点到, 快一点),
// which means "a little"; 今晚一点 is an hour.
const NOT_A_COUNT =
  '(?<!第[一二两三四五六七八九十0-9]*)(?:(?!一点)|(?<![快慢早多少好小大差高低远近轻重])(?<!(?<![今明傍])晚))';
// An hour needs its mark (点, 时, a colon) or am/pm right after it: 3点, 10时30分, 9:30, 3pm, 6点30pm.
const HOUR_TIME =
  `(?:(?:${PERIOD}|${MERIDIEM})\\s*)?${NOT_A_COUNT}${NUMBER}\\s*` +
  `(?:${HOUR_MARK}${MINUTE}?分?${SECONDS}(?:\\s*${MERIDIEM})?|${MERIDIEM})`;
const TIME_SOURCE = `${HOUR_TIME}|${DAY_PART}`;
const TIME = new RegExp(TIME_SOURCE);
const TIME_HERE = new RegExp(TIME_SOURCE, 'y');

/**
 * The first clock time in the text (an hour needs 点, 时 or a colon, or am/pm; 中午, 下午 and the
 * like stand alone), on `baseDate`'s day; with `at`, only a time that begins there. A time without
 * its own period word takes `fallbackPeriod`.
 */
export function matchTime(text: string, baseDate: Date, fallbackPeriod?: Period, at?: number): RuleMatch | null {
  let m: RegExpExecArray | null;
  if (at === undefined) {
    m = TIME.exec(text);
  } else {
    TIME_HERE.lastIndex = at;
    m = TIME_HERE.exec(text);
  }
  if (!m) return null;
  const [whole, periodText, meridiemBefore, hourText, minuteText, meridiemAfter, meridiemAlone, dayPart] = m;
  let hour: number;
  let minute = 0;
  let possible = true;
  const ownPeriod = periodOf(meridiemAfter ?? meridiemAlone ?? meridiemBefore ?? periodText ?? dayPart);
  const period = ownPeriod ?? fallbackPeriod;
  if (dayPart) {
    hour = periodDefaultHour(ownPeriod);
  } else {
    const typedHour = parseChineseNumber(hourText);
    minute = minuteText ? parseMinute(minuteText) : 0;
    possible = isClockTime(typedHour, minute);
    hour = adjustHour(typedHour, period);
  }
  const match: RuleMatch = {
    date: atTime(baseDate, hour, minute),
    day: startOfDay(baseDate),
    index: m.index,
    consumed: whole.length,
    removeText: whole,
    matchText: whole,
    hasTime: true,
  };
  if (ownPeriod) match.ownPeriod = true;
  if (period) match.period = period;
  if (!possible) match.impossible = true;
  return match;
}

/** A clock time alone, such as 下午3点 or 10:30, on the base date's day. */
export function parseTimeOnly(text: string, baseDate: Date): RuleMatch | null {
  return matchTime(text, baseDate);
}

/** A clock time alone means today, or tomorrow once that minute has passed. */
export function nextTimeOnly(text: string, now: Date): RuleMatch | null {
  const today = matchTime(text, now);
  if (!today || today.impossible) return today;
  const thisMinute = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), now.getMinutes());
  return today.date < thisMinute ? matchTime(text, atTime(now, 0, 0, 1)) : today;
}
