import { Lunar, Solar, type SolarDate } from 'lunar-javascript';
import { impossibleMatch, startOfDay, wholeMatch, type Rule } from './match';
import { DEFAULT_HOUR, parseChineseNumber } from './numbers';

// Lunar dates: 农历八月十五, 正月初一, 腊月二十三. 正月, 冬月 and 腊月 are lunar by name; other months need
// 农历 (or 阴历) before them, since 八月十五 alone is read as a Gregorian date.
const LUNAR_MONTH = '(?:(?:农历|阴历)\\s*(正|冬|腊|[一二三四五六七八九十]+|[0-9]+)|(正|冬|腊))月';
const LUNAR_DAY = '\\s*(初[一二三四五六七八九十]|廿[一二三四五六七八九]|[一二三四五六七八九十]+|[0-9]+)(?![0-9])[日号]?';
const LUNAR_DATE = new RegExp(LUNAR_MONTH + LUNAR_DAY);

const NAMED_MONTHS: Readonly<Record<string, number>> = { 正: 1, 冬: 11, 腊: 12 };
/** A lunar month can lack its 30th eight years running. */
const SEARCH_YEARS = 12;

function lunarDay(text: string): number {
  if (text.startsWith('初')) return parseChineseNumber(text.slice(1));
  if (text.startsWith('廿')) return 20 + parseChineseNumber(text.slice(1));
  return parseChineseNumber(text);
}

function solarOf(year: number, month: number, day: number): SolarDate | null {
  try {
    return Lunar.fromYmd(year, month, day).getSolar();
  } catch {
    // 腊月三十 is New Year's Eve, also in a year whose last month ends on the 29th.
    return month === 12 && day === 30 ? Lunar.fromYmd(year, 12, 29).getSolar() : null;
  }
}

/** The first day from today on with that lunar month and day; a month short of the 30th is skipped. */
function nextSolarDay(now: Date, month: number, day: number): Date | null {
  const today = startOfDay(now);
  const lunarYear = Solar.fromYmd(now.getFullYear(), now.getMonth() + 1, now.getDate()).getLunar().getYear();
  for (let year = lunarYear; year <= lunarYear + SEARCH_YEARS; year++) {
    const solar = solarOf(year, month, day);
    if (!solar) continue;
    const date = new Date(solar.getYear(), solar.getMonth() - 1, solar.getDay(), DEFAULT_HOUR);
    if (date >= today) return date;
  }
  return null;
}

export const lunarDate: Rule = (text, now) => {
  const m = LUNAR_DATE.exec(text);
  if (!m) return null;
  const [, afterWord, namedOnly, dayText] = m;
  const monthText = afterWord ?? namedOnly;
  const month = NAMED_MONTHS[monthText] ?? parseChineseNumber(monthText);
  const day = lunarDay(dayText);
  const date = month >= 1 && month <= 12 && day >= 1 && day <= 30 ? nextSolarDay(now, month, day) : null;
  return date ? { ...wholeMatch(m, date), lunar: true, nextOccurrence: true } : impossibleMatch(m);
};
