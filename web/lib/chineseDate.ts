import { format } from 'date-fns';
import { zhCN } from 'date-fns/locale';
import { Solar } from 'lunar-javascript';

/** "12月15日 星期一" in local time. */
export function formatChineseDay(date: Date): string {
  return format(date, 'M月d日 EEEE', { locale: zhCN });
}

/** Lunar month and day names, e.g. "冬月廿六". */
export function lunarDayName(date: Date): string {
  const lunar = Solar.fromDate(date).getLunar();
  return `${lunar.getMonthInChinese()}月${lunar.getDayInChinese()}`;
}

const lunarLabels = new Map<string, string>();

/**
 * The calendar's lunar day label: on the first day of a lunar month the month's name and "月"
 * (正月, 冬月, 腊月, 闰二月 for a leap month), otherwise the day's name (初二 … 三十).
 * The conversion is the library's; labels are cached per local day.
 */
export function lunarDayLabel(date: Date): string {
  const key = `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
  const cached = lunarLabels.get(key);
  if (cached !== undefined) return cached;
  const lunar = Solar.fromYmd(date.getFullYear(), date.getMonth() + 1, date.getDate()).getLunar();
  const label = lunar.getDay() === 1 ? `${lunar.getMonthInChinese()}月` : lunar.getDayInChinese();
  lunarLabels.set(key, label);
  return label;
}
