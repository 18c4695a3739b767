import { adjustHour, isClockTime, parseChineseNumber, parseMinute, periodDefaultHour, type Period } from './numbers';
import { atTime, startOfDay, type RuleMatch } from './match';
import { DAY_PART, HOUR_MARK, MINUTE, NUMBER, PERIOD } from './tokens';

// Not a clock time: 第三点 or 第十三点 (a point made), or 一点 after a comparative (晚一点到, 快一点),
// which means "a little"; 今晚一点 is an hour.
const NOT_A_COUNT =
  '(?<!第[一二两三四五六七八九十0-9]*)(?:(?!一点)|(?<![快慢早多少好小大差高低远近轻重])(?<!(?<![今明傍])晚))';
const TIME = new RegExp(`(?:${PERIOD}\\s*)?${NOT_A_COUNT}${NUMBER}${HOUR_MARK}${MINUTE}?分?|${DAY_PART}`);

/**
 * The first clock time in the text (an hour needs 点 or a colon; 中午, 傍晚 and 半夜 stand alone), on
 * `baseDate`'s day. A time without its own period word takes `fallbackPeriod`.
 */
export function matchTime(text: string, baseDate: Date, fallbackPeriod?: Period): RuleMatch | null {
  const m = TIME.exec(text);
  if (!m) return null;
  const [whole, periodText, hourText, minuteText, dayPart] = m;
  let hour: number;
  let minute = 0;
  let possible = true;
  if (dayPart) {
    hour = periodDefaultHour(dayPart as Period);
  } else {
    const typedHour = parseChineseNumber(hourText);
    minute = minuteText ? parseMinute(minuteText) : 0;
    possible = isClockTime(typedHour, minute);
    hour = adjustHour(typedHour, (periodText as Period | undefined) ?? fallbackPeriod);
  }
  const match: RuleMatch = {
    date: atTime(baseDate, hour, minute),
    day: startOfDay(baseDate),
    consumed: whole.length,
    removeText: whole,
    matchText: whole,
  };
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
