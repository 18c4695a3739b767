import { describe, expect, it } from 'vitest';
import { formatChineseDay, lunarDayName } from './chineseDate';

describe('Chinese day names', () => {
  it.each([
    [new Date(2025, 11, 15), '12月15日 星期一', '十月廿六'],
    [new Date(2024, 1, 10), '2月10日 星期六', '正月初一'],
  ])('%s', (date, day, lunar) => {
    expect([formatChineseDay(date), lunarDayName(date)]).toEqual([day, lunar]);
  });
});
