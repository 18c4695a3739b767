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
