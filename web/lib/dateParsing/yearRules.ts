import { daysInMonth, impossibleMatch, startOfDay, wholeMatch, type Rule } from './match';
import { nextMonthDay } from './monthRules';
import { DEFAULT_HOUR, parseChineseNumber } from './numbers';
import { NUMBER, PERIOD, WEEK_WORD } from './tokens';

// Dates that name their year (2027年3月5日, 二〇二八年五月一日, 明年3月5日, 2027-03-05, 2027/3/5,
// 2027.3.5) and short numeric dates (3/5, 3.5) where they cannot be a fraction, a version or a
// price. A year already past gives no date rather than a wrong one.

const YEAR_DATE = new RegExp(
  `(?:(?<![0-9])([0-9]{4})|([〇零一二三四五六七八九]{4})|(今|明|大后|后|去|前))年[\\s,，、]*${NUMBER}\\s*月\\s*${NUMBER}\\s*[日号]?(?![次回遍趟个])`,
);
// The same mark between the parts; a T before a time (2027-03-05T14:30) goes with the date.
const NUMERIC_DATE = /(?<![0-9./-])([0-9]{4})([-/.])([0-9]{1,2})\2([0-9]{1,2})(?![0-9])(?:T(?=[0-9]))?/;
/**
 * Month and day alone are a date only when a weekday, a part of the day or a clock time follows
 * (3/5 下午3点, 3.5 14:00, 3/5（周四）). Nothing with a currency sign, a letter, another number or
 * mark before it (¥3.5, v3.5, 1.3.5), nor before %, is one; 完成3/5, 3.5元 and 3/5开会 are no dates.
 */
const SHORT_DATE = new RegExp(
  '(?<![0-9A-Za-z./¥$￥＄-])([0-9]{1,2})[/.]([0-9]{1,2})(?![0-9./%])' +
    `(?=\\s*(?:[（(]?${WEEK_WORD}|${PERIOD}|[0-9]{1,2}\\s*(?:[:：点时]|[AaPp][Mm])|[一二两三四五六七八九十]+[点时]))` +
    `(?:\\s*[（(]${WEEK_WORD}[一二三四五六日天1-7][）)])?`,
);

const YEAR_DIGITS = '〇一二三四五六七八九';
const RELATIVE_YEARS: Readonly<Record<string, number>> = { 去: -1, 前: -2, 今: 0, 明: 1, 后: 2, 大后: 3 };

/** 二〇二八 and 二零二八 read digit by digit. */
function chineseYear(text: string): number {
  return [...text].reduce((year, ch) => year * 10 + Math.max(YEAR_DIGITS.indexOf(ch === '零' ? '〇' : ch), 0), 0);
}

/** That day at 09:00; impossible for a day no month has, and for one already over. */
function datedMatch(m: RegExpExecArray, now: Date, year: number, month: number, day: number) {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month - 1)) return impossibleMatch(m);
  const date = new Date(year, month - 1, day, DEFAULT_HOUR);
  // new Date reads years 0 to 99 as 1900 to 1999; such a year is past either way.
  date.setFullYear(year);
  return date < startOfDay(now) ? impossibleMatch(m) : wholeMatch(m, date);
}

export const yearDate: Rule = (text, now) => {
  const m = YEAR_DATE.exec(text);
  if (!m) return null;
  const [, digits, chinese, relative, monthText, dayText] = m;
  const year = digits ? Number(digits) : chinese ? chineseYear(chinese) : now.getFullYear() + RELATIVE_YEARS[relative];
  return datedMatch(m, now, year, parseChineseNumber(monthText), parseChineseNumber(dayText));
};

export const numericDate: Rule = (text, now) => {
  const m = NUMERIC_DATE.exec(text);
  return m && datedMatch(m, now, Number(m[1]), Number(m[3]), Number(m[4]));
};

export const shortNumericDate: Rule = (text, now) => {
  const m = SHORT_DATE.exec(text);
  if (!m) return null;
  const date = nextMonthDay(now, Number(m[1]), Number(m[2]));
  if (!date) return null;
  const match = wholeMatch(m, date);
  match.nextOccurrence = true;
  return match;
};
