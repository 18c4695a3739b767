import { Lunar, Solar } from 'lunar-javascript';
import { describe, expect, it } from 'vitest';
import { formatChineseDay, lunarDayLabel, lunarDayName } from './chineseDate';

describe('Chinese day names', () => {
  it.each([
    [new Date(2025, 11, 15), '12月15日 星期一', '十月廿六'],
    [new Date(2024, 1, 10), '2月10日 星期六', '正月初一'],
  ])('%s', (date, day, lunar) => {
    expect([formatChineseDay(date), lunarDayName(date)]).toEqual([day, lunar]);
  });
});

describe('lunar day labels', () => {
  it.each([
    // First days of lunar months read the month's name.
    [new Date(2024, 1, 10), '正月'], // 春节 2024
    [new Date(2026, 1, 17), '正月'], // 春节 2026
    [new Date(2025, 11, 20), '冬月'],
    [new Date(2026, 0, 19), '腊月'],
    [new Date(2023, 2, 22), '闰二月'], // the leap second month of 2023
    [new Date(2025, 6, 25), '闰六月'], // the leap sixth month of 2025
    // Other days read the day's name.
    [new Date(2024, 1, 11), '初二'],
    [new Date(2025, 11, 15), '廿六'],
    [new Date(2024, 8, 17), '十五'], // 中秋 2024
    [new Date(2025, 0, 28), '廿九'], // 除夕 2025 (腊月 has 29 days)
    [new Date(2024, 1, 9), '三十'], // 除夕 2024
  ])('%s reads %s', (date, label) => {
    expect(lunarDayLabel(date)).toBe(label);
  });

  it('agrees with the library on every day of a year', () => {
    for (let d = new Date(2025, 0, 1); d.getFullYear() === 2025; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      const lunar = Solar.fromDate(d).getLunar();
      const expected = lunar.getDay() === 1 ? `${lunar.getMonthInChinese()}月` : lunar.getDayInChinese();
      expect(lunarDayLabel(d)).toBe(expected);
    }
  });

  it('marks the leap month with 闰 on its first day, as the library numbers it', () => {
    const first = Lunar.fromYmd(2025, -6, 1).getSolar();
    const date = new Date(first.getYear(), first.getMonth() - 1, first.getDay());
    expect(lunarDayLabel(date)).toBe('闰六月');
  });
});
