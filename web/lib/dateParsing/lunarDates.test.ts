import { describe, expect, it } from 'vitest';
import { parseNaturalDate, parseTaskInput } from './parseNaturalDate';
import { at, useNow, WEDNESDAY } from './testClock';

// Today, 16 December 2026, is 冬月初八 of the lunar year 2026.
describe('lunar dates on Wednesday 16 December 2026', () => {
  useNow(WEDNESDAY);

  it.each<[string, string, Date]>([
    ['农历八月十五赏月', '赏月', at(2027, 9, 15)],
    ['阴历八月十五赏月', '赏月', at(2027, 9, 15)],
    ['农历8月15日赏月', '赏月', at(2027, 9, 15)],
    ['正月初一拜年', '拜年', at(2027, 2, 6)],
    ['正月十五 看花灯', '看花灯', at(2027, 2, 20)],
    ['腊月二十三祭灶', '祭灶', at(2027, 1, 30)],
    ['腊月廿三祭灶', '祭灶', at(2027, 1, 30)],
    // Today counts; the day before today is next year's.
    ['农历冬月初八 生日', '生日', at(2026, 12, 16)],
    ['农历十一月初八 生日', '生日', at(2026, 12, 16)],
    ['农历冬月初七 生日', '生日', at(2027, 12, 4)],
    ['腊月二十三下午3点 扫尘', '扫尘', at(2027, 1, 30, 15)],
  ])('%s → %s', (input, title, date) => {
    expect(parseNaturalDate(input)).toEqual({ date, text: title, isRecurring: false });
  });

  it('reads 腊月三十 as New Year’s Eve when the last month ends on the 29th', () => {
    expect(parseNaturalDate('腊月三十回家')?.date).toEqual(at(2027, 2, 5));
  });

  it('takes the next year whose month has a 30th (the third month of 2027 has 29 days)', () => {
    expect(parseNaturalDate('农历三月三十 还愿')).toMatchObject({ text: '还愿', date: at(2028, 4, 24) });
  });

  it('does not repeat a lunar day yearly, and leaves 每年 in the title to show it', () => {
    expect(parseTaskInput('每年农历八月十五赏月')).toStrictEqual({
      title: '每年赏月',
      startDate: at(2027, 9, 15).toISOString(),
      isRecurring: false,
    });
  });

  it.each(['农历十三月初一', '农历八月三十一', '腊月三十二'])('%s is no lunar date', (input) => {
    expect(parseTaskInput(input)).toStrictEqual({ title: input, startDate: null });
  });
});
