// Chinese and ASCII numerals as typed in dates and times.

const NUMERALS: Readonly<Record<string, number>> = {
  零: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9, 十: 10,
};

const ASCII_DIGITS = /^[0-9]+$/;
const HOUR_MARKS = /[点时:：]/g;
const MINUTE_MARKS = /[分:：]/g;

/** The hour of a day named without a time. */
export const DEFAULT_HOUR = 9;
/**
 * The hour a deadline named by a day without a time is due (周五前, 3天内, 月底前), and the end of a
 * range whose last day names none: the end of a working day, the hour the assistant's drafts use.
 */
export const DEADLINE_HOUR = 18;

export type Period = '上午' | '下午' | '晚上' | '凌晨' | '早晨' | '清晨' | '中午' | '傍晚' | '半夜';

/** Other words for the same parts of the day; am and pm as the clock reads them (12am is midnight). */
const PERIOD_SYNONYMS: Readonly<Record<string, Period>> = { 早上: '早晨', 夜里: '晚上', 夜晚: '晚上', am: '凌晨', pm: '下午' };

/** The period a typed word names: a period word, or am/pm in any case and with or without dots. */
export function periodOf(word: string | undefined): Period | undefined {
  if (word === undefined) return undefined;
  const plain = /^[AaPp]/.test(word) ? word.replace(/\./g, '').toLowerCase() : word;
  return PERIOD_SYNONYMS[plain] ?? (plain as Period);
}

/** 十 is 10, 十二 12, 二十三 23; a run without 十 reads digit by digit (一二 is 12); other characters are skipped. */
export function parseChineseNumber(text: string): number {
  if (ASCII_DIGITS.test(text)) return parseInt(text, 10);
  let tens = 0;
  let units = 0;
  for (const ch of text) {
    const value = NUMERALS[ch];
    if (value === undefined) continue;
    if (value === 10) {
      tens += units === 0 ? 10 : units * 10;
      units = 0;
    } else {
      units = units * 10 + value;
    }
  }
  return tens + units;
}

export function parseHour(text: string): number {
  return parseChineseNumber(text.replace(HOUR_MARKS, ''));
}

export function parseMinute(text: string): number {
  const rest = text.replace(MINUTE_MARKS, '');
  if (rest === '半') return 30;
  // A quarter of an hour: 一刻 is 15 minutes, 三刻 45.
  if (rest.endsWith('刻')) return parseChineseNumber(rest.slice(0, -1)) * 15;
  return parseChineseNumber(rest);
}

/** The 24-hour clock hour for an hour said with a period word; 24 is midnight at the end of the day. */
export function adjustHour(hour: number, period: Period | undefined): number {
  switch (period) {
    case '下午':
      return hour < 12 ? hour + 12 : hour;
    case '晚上':
      // 晚上12点 is the midnight that ends the evening, not noon.
      return hour <= 12 ? hour + 12 : hour;
    case '凌晨':
      return hour >= 12 ? hour - 12 : hour;
    case '中午':
      // 中午1点 is 13:00; 中午11点 and 12点 stay.
      return hour < 11 ? hour + 12 : hour;
    case '傍晚':
      return hour < 12 ? hour + 12 : hour;
    case '半夜':
      // The small hours keep their number (半夜3点); 半夜11点 and 12点 are late evening and midnight.
      return hour >= 6 && hour <= 12 ? hour + 12 : hour;
    default:
      return hour;
  }
}

/** A clock time as typed: up to 24 o'clock (24 only on the hour) and minutes below 60. */
export function isClockTime(hour: number, minute: number): boolean {
  return hour <= 24 && minute <= 59 && !(hour === 24 && minute > 0);
}

/** The hour a period word means without an hour: 下午 alone is mid-afternoon, 半夜 midnight; 上午, 晚上, 凌晨 adjust 9. */
export function periodDefaultHour(period: Period | undefined): number {
  switch (period) {
    case '下午':
      return 15;
    case '中午':
      return 12;
    case '傍晚':
      return 18;
    case '半夜':
      return 24;
    case '早晨':
    case '清晨':
      return 8;
    default:
      return adjustHour(DEFAULT_HOUR, period);
  }
}
