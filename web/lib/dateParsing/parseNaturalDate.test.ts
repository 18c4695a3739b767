import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseNaturalDate, parseTaskInput, type RecurrencePattern } from './parseNaturalDate';
import { parseTimeOnly } from './timeOnly';

// Wednesday 16 December 2026, 10:30:15 local time.
const NOW = new Date(2026, 11, 16, 10, 30, 15);
const at = (month: number, day: number, hour: number, minute = 0, second = 0, year = 2026) =>
  new Date(year, month - 1, day, hour, minute, second);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

type Row = [input: string, title: string, date: Date, repetition: RecurrencePattern | undefined];

describe('parseNaturalDate over the documented examples', () => {
  it.each<Row>([
    ['明天下午3点开会', '开会', at(12, 17, 15), undefined],
    ['今天下午三点半交报告', '交报告', at(12, 16, 15, 30), undefined],
    ['后天上午10:30体检', '体检', at(12, 18, 10, 30), undefined],
    ['明天的会议', '会议', at(12, 17, 9), undefined],
    ['大后天晚上八点', '大后天晚上八点', at(12, 19, 20), undefined],
    ['3天后交作业', '交作业', at(12, 19, 9), undefined],
    ['周三开会', '开会', at(12, 23, 9), undefined],
    ['下周五提交', '提交', at(12, 25, 9), undefined],
    ['下下周二', '下下周二', at(12, 29, 9), undefined],
    ['12月25日聚餐', '聚餐', at(12, 25, 9), undefined],
    ['1月1日元旦', '元旦', at(1, 1, 9, 0, 0, 2027), undefined],
    ['2小时后提醒', '提醒', at(12, 16, 12, 30, 15), undefined],
    ['每天9点开会', '开会', at(12, 17, 9), 'daily'],
    ['每天下午3点锻炼', '锻炼', at(12, 17, 15), 'daily'],
    // 早上 is a period word like 早晨, so it leaves the title with the time.
    ['每周一早上9点开会', '开会', at(12, 21, 9), 'weekly'],
    ['每周三下午2点例会', '例会', at(12, 16, 14), 'weekly'],
    ['每月15日还款', '还款', at(1, 15, 9, 0, 0, 2027), 'monthly'],
    ['每周', '每周', at(12, 17, 9), 'weekly'],
    // 号 is a day mark like 日, so nothing is left of this title.
    ['3月5号', '3月5号', at(3, 5, 9, 0, 0, 2027), undefined],
  ])('%s → %s', (input, title, date, repetition) => {
    expect(parseNaturalDate(input)).toEqual({
      date,
      text: title,
      isRecurring: repetition !== undefined,
      ...(repetition && { recurrencePattern: repetition }),
    });
  });

  it.each(['今天开会', '', '随便写点什么'])('%j yields no date', (input) => {
    expect(parseNaturalDate(input)).toBeNull();
  });

  it.each([undefined, null, 42, {}])('a non-text input (%j) yields nothing', (input) => {
    expect(parseNaturalDate(input)).toBeNull();
  });
});

describe('parseNaturalDate with a base date (Sunday 20 December 09:00)', () => {
  const base = at(12, 20, 9);

  it.each<[string, string, Date]>([
    ['下午3点开会', '开会', at(12, 20, 15)],
    ['三点一刻', '三点一刻', at(12, 20, 3, 15)],
    ['10:30 复盘', '复盘', at(12, 20, 10, 30)],
  ])('%s → %s at the base day', (input, title, date) => {
    expect(parseNaturalDate(input, base)).toMatchObject({ text: title, date });
  });

  it('prefers a date phrase to the base date', () => {
    expect(parseNaturalDate('明天下午3点开会', base)?.date).toEqual(at(12, 17, 15));
  });

  it('still needs a time when there is no date phrase', () => {
    expect(parseNaturalDate('开会', base)).toBeNull();
  });
});

describe('mended readings', () => {
  it.each<[string, string, Date]>([
    // The evening named by 今晚 applies to its hour, also when the time is read again from the text.
    ['今晚8点看电影', '看电影', at(12, 16, 20)],
    ['今晚 八点半 看电影', '看电影', at(12, 16, 20, 30)],
    ['今晚12点发版', '发版', at(12, 17, 0)],
    // 晚上12点 is the midnight that ends the evening.
    ['明天晚上12点提交', '提交', at(12, 18, 0)],
    // A quarter of an hour.
    ['明天三点一刻开会', '开会', at(12, 17, 3, 15)],
    ['明天下午三点三刻开会', '开会', at(12, 17, 15, 45)],
    // 下午 alone means mid-afternoon, and leaves the title with the day word; when nothing else is
    // left, the title is the whole text (as 大后天晚上八点).
    ['明天下午', '明天下午', at(12, 17, 15)],
    ['明天下午写周报', '写周报', at(12, 17, 15)],
    ['明天晚上 写周报', '写周报', at(12, 17, 21)],
    // A later time takes the period, as it takes the one 今晚 implies.
    ['明天下午写周报 4点', '写周报', at(12, 17, 16)],
    // A bare numeral after the day word is not an hour.
    ['明天一起吃饭', '一起吃饭', at(12, 17, 9)],
    ['明天两个会', '两个会', at(12, 17, 9)],
    ['明天一起3点开会', '一起开会', at(12, 17, 3)],
    // With a period word the numeral stays an hour; without 点 it is not cut from the title.
    ['明天下午3开会', '下午3开会', at(12, 17, 15)],
  ])('%s → %s', (input, title, date) => {
    expect(parseNaturalDate(input)).toMatchObject({ text: title, date });
  });

  // Next year only once the day is over, so today's date with a later time stays today.
  it.each<[string, string, Date]>([
    ['12月16日 下午3点', '12月16日 下午3点', at(12, 16, 15)],
    ['12月16日交报告', '交报告', at(12, 16, 9)],
  ])('%s → %s', (input, title, date) => {
    expect(parseNaturalDate(input)).toMatchObject({ text: title, date });
  });

  it('reads 晚上12点 on a base date as the next midnight', () => {
    expect(parseNaturalDate('晚上12点', at(12, 20, 9))?.date).toEqual(at(12, 21, 0));
  });

  it.each(['今天一起吃饭', '今天三楼开会'])('%s has no hour, so no date', (input) => {
    expect(parseNaturalDate(input)).toBeNull();
  });

  it('keeps the period word for the unchanged evening default', () => {
    expect(parseNaturalDate('明天晚上')?.date).toEqual(at(12, 17, 21));
  });
});

describe('choosing among the rules', () => {
  it.each<[string, string, Date]>([
    // 每周一 (repetition, 3 characters) beats 周一 (weekday, 2).
    ['每周一开会', '开会', at(12, 21, 9)],
    // Equal length: the coming-day rule comes before the weekday rule.
    ['周一明天', '周一', at(12, 17, 9)],
    ['十天后出发', '出发', at(12, 26, 9)],
    ['3　天后交', '交', at(12, 19, 9)],
    ['30分钟后开会', '开会', at(12, 16, 11, 0, 15)],
    ['礼拜7聚会', '聚会', at(12, 20, 9)],
    ['星期三开会', '开会', at(12, 23, 9)],
    ['每月一日交房租', '交房租', at(1, 1, 9, 0, 0, 2027)],
    ['每月20日', '每月20日', at(12, 20, 9)],
    ['每天 星期二', '每天 星期二', at(12, 22, 9)],
  ])('%s → %s', (input, title, date) => {
    expect(parseNaturalDate(input)).toMatchObject({ text: title, date });
  });

  it('takes the first time anywhere in the text for the chosen day', () => {
    expect(parseNaturalDate('下周五 项目评审 下午4点半')).toMatchObject({ text: '项目评审', date: at(12, 25, 16, 30) });
  });

  it('moves a month and day already past to next year', () => {
    expect(parseNaturalDate('12月15日')?.date).toEqual(at(12, 15, 9, 0, 0, 2027));
  });

  it('strips 的 and blanks, the ideographic space included, from both ends of the title', () => {
    expect(parseNaturalDate('　明天的　周会的 ')?.text).toBe('周会');
  });

  it('marks repetition from the input even when another rule wins', () => {
    expect(parseNaturalDate('明天下午3点开会 每天')).toMatchObject({ date: at(12, 17, 15), isRecurring: true, recurrencePattern: 'daily' });
  });
});

describe('parseTimeOnly', () => {
  it('returns the first time with its text and length', () => {
    expect(parseTimeOnly('会议 下午 3点20分 之后', at(12, 20, 9))).toEqual({
      date: at(12, 20, 15, 20),
      day: at(12, 20, 0),
      index: 3,
      consumed: 8,
      removeText: '下午 3点20分',
      matchText: '下午 3点20分',
      hasTime: true,
      period: '下午',
      ownPeriod: true,
    });
  });

  it('needs 点 or a colon after the hour', () => {
    expect(parseTimeOnly('下午3开会', at(12, 20, 9))).toBeNull();
  });
});

describe('parseTaskInput', () => {
  it('gives the start as a UTC ISO text and the repetition', () => {
    expect(parseTaskInput('每天下午3点锻炼')).toEqual({
      title: '锻炼',
      startDate: at(12, 17, 15).toISOString(),
      isRecurring: true,
      recurrencePattern: 'daily',
    });
  });

  it('gives no repetition fields beside a date that does not repeat', () => {
    expect(parseTaskInput('明天下午3点开会')).toStrictEqual({
      title: '开会',
      startDate: at(12, 17, 15).toISOString(),
      isRecurring: false,
    });
  });

  it('without a date gives the trimmed input and a null start only', () => {
    expect(parseTaskInput('  写周报 ')).toStrictEqual({ title: '写周报', startDate: null });
  });

  it('uses the base date for a time alone', () => {
    expect(parseTaskInput('下午3点开会', at(12, 20, 9))).toMatchObject({ title: '开会', startDate: at(12, 20, 15).toISOString() });
  });
});
