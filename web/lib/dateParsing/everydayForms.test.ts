import { describe, expect, it } from 'vitest';
import { parseNaturalDate, parseTaskInput, type RecurrencePattern } from './parseNaturalDate';
import { at, useNow, WEDNESDAY } from './testClock';

type Row = [input: string, title: string, date: Date];

function expectReading(input: string, title: string, date: Date, repetition?: RecurrencePattern) {
  expect(parseNaturalDate(input)).toEqual({
    date,
    text: title,
    isRecurring: repetition !== undefined,
    ...(repetition && { recurrencePattern: repetition }),
  });
}

describe('on Wednesday 16 December 2026, 10:30:15', () => {
  useNow(WEDNESDAY);

  describe('Sunday', () => {
    it.each<Row>([
      ['周日休息', '休息', at(2026, 12, 20)],
      ['周天休息', '休息', at(2026, 12, 20)],
      ['星期日休息', '休息', at(2026, 12, 20)],
      ['星期天 休息', '休息', at(2026, 12, 20)],
      ['礼拜日休息', '休息', at(2026, 12, 20)],
      ['礼拜天休息', '休息', at(2026, 12, 20)],
      ['下周日休息', '休息', at(2026, 12, 27)],
      ['下礼拜天休息', '休息', at(2026, 12, 27)],
      ['下下周天休息', '休息', at(2027, 1, 3)],
      ['周日下午3点看球', '看球', at(2026, 12, 20, 15)],
      // A time right after the weekday character, in either kind of numeral.
      ['周日3点看球', '看球', at(2026, 12, 20, 3)],
      ['周三三点开会', '开会', at(2026, 12, 23, 3)],
    ])('%s → %s', (input, title, date) => expectReading(input, title, date));

    it.each<Row>([
      ['每周日打扫', '打扫', at(2026, 12, 20)],
      ['每周天打扫', '打扫', at(2026, 12, 20)],
      ['每周星期天打扫', '打扫', at(2026, 12, 20)],
      ['每周日晚上8点复盘', '复盘', at(2026, 12, 20, 20)],
    ])('%s repeats weekly from %s', (input, title, date) => expectReading(input, title, date, 'weekly'));
  });

  describe('a time without a day: today, or tomorrow once passed', () => {
    it.each<Row>([
      ['下午4点开会', '开会', at(2026, 12, 16, 16)],
      // The minute being typed has not passed.
      ['10:30交材料', '交材料', at(2026, 12, 16, 10, 30)],
      ['10:29交材料', '交材料', at(2026, 12, 17, 10, 29)],
      ['9点开会', '开会', at(2026, 12, 17, 9)],
      ['晚上12点发版', '发版', at(2026, 12, 17, 0)],
      ['中午吃饭', '吃饭', at(2026, 12, 16, 12)],
      ['中午1点午休', '午休', at(2026, 12, 16, 13)],
      ['傍晚散步', '散步', at(2026, 12, 16, 18)],
      ['傍晚6点接孩子', '接孩子', at(2026, 12, 16, 18)],
      ['半夜上线', '上线', at(2026, 12, 17, 0)],
      ['半夜3点收衣服', '收衣服', at(2026, 12, 17, 3)],
    ])('%s → %s', (input, title, date) => expectReading(input, title, date));

    it('keeps the base date’s day when one is given', () => {
      expect(parseNaturalDate('9点开会', at(2026, 12, 20, 10))).toMatchObject({ text: '开会', date: at(2026, 12, 20, 9) });
    });
  });

  describe('colloquial day parts', () => {
    it.each<Row>([
      // Today stays today even when its morning is over: the user named the day.
      ['今早跑步', '跑步', at(2026, 12, 16, 8)],
      ['今晚看电影', '看电影', at(2026, 12, 16, 21)],
      ['今晚十一点发版', '发版', at(2026, 12, 16, 23)],
      ['明早跑步', '跑步', at(2026, 12, 17, 8)],
      ['明早7点半跑步', '跑步', at(2026, 12, 17, 7, 30)],
      ['明晚聚餐', '聚餐', at(2026, 12, 17, 21)],
      ['明晚8点聚餐', '聚餐', at(2026, 12, 17, 20)],
      ['明晚 聚餐 8点', '聚餐', at(2026, 12, 17, 20)],
      ['明天中午吃饭', '吃饭', at(2026, 12, 17, 12)],
      ['明天傍晚6点跑步', '跑步', at(2026, 12, 17, 18)],
      ['后天半夜2点上线', '上线', at(2026, 12, 18, 2)],
      ['周五中午聚餐', '聚餐', at(2026, 12, 18, 12)],
      ['今天中午12点午饭', '午饭', at(2026, 12, 16, 12)],
      // Like 明天下午: the period word is part of the date, not of the title.
      ['今天下午开会', '开会', at(2026, 12, 16, 15)],
    ])('%s → %s', (input, title, date) => expectReading(input, title, date));
  });

  describe('days of the month', () => {
    it.each<Row>([
      ['5号交房租', '交房租', at(2027, 1, 5)],
      ['16号交房租', '交房租', at(2026, 12, 16)],
      ['20日截止', '截止', at(2026, 12, 20)],
      ['三十一号 年终总结', '年终总结', at(2026, 12, 31)],
      ['下个月5号体检', '体检', at(2027, 1, 5)],
      ['下月15日体检', '体检', at(2027, 1, 15)],
      ['本月20号聚餐', '聚餐', at(2026, 12, 20)],
      ['月底交报告', '交报告', at(2026, 12, 31)],
      ['本月底交报告', '交报告', at(2026, 12, 31)],
      ['下个月底交报告', '交报告', at(2027, 1, 31)],
      ['2月底交报告', '交报告', at(2027, 2, 28)],
      ['5号下午3点面试', '面试', at(2027, 1, 5, 15)],
    ])('%s → %s', (input, title, date) => expectReading(input, title, date));

    it.each<Row>([
      ['每月15号还款', '还款', at(2027, 1, 15)],
      ['每月31日还款', '还款', at(2026, 12, 31)],
      ['每月底对账', '对账', at(2026, 12, 31)],
    ])('%s repeats monthly from %s', (input, title, date) => expectReading(input, title, date, 'monthly'));
  });

  describe('前 after the date words: a deadline, due then, with no start', () => {
    // A day named without a time is due at 18:00 of that day; a time named is the due time.
    it.each<[input: string, title: string, due: Date]>([
      ['周五前提交', '提交', at(2026, 12, 18, 18)],
      ['月底前交报告', '交报告', at(2026, 12, 31, 18)],
      ['明天下午3点前交方案', '交方案', at(2026, 12, 17, 15)],
      ['15号之前还款', '还款', at(2027, 1, 15, 18)],
      ['下午5点以前回复', '回复', at(2026, 12, 16, 17)],
      ['24点前提交', '提交', at(2026, 12, 17, 0)],
    ])('%s → %s, due %s', (input, title, due) => {
      expect(parseNaturalDate(input)).toStrictEqual({ date: null, due, text: title, isRecurring: false });
    });

    it('keeps 前台 as a word: 周五前台值班 starts on Friday', () => expectReading('周五前台值班', '前台值班', at(2026, 12, 18)));

    // A repetition counts from its start: the deadline's time is when each one starts.
    it('reads 每天下午5点前打卡 as a daily start at 17:00', () =>
      expectReading('每天下午5点前打卡', '打卡', at(2026, 12, 17, 17), 'daily'));
  });

  describe('yearly', () => {
    it.each<Row>([
      ['每年3月5日交年费', '交年费', at(2027, 3, 5)],
      // Today's date counts until the day is over.
      ['每年12月16日纪念日', '纪念日', at(2026, 12, 16)],
      ['每年12月15日纪念日', '纪念日', at(2027, 12, 15)],
      ['每年2月29日生日', '生日', at(2028, 2, 29)],
      ['每年十月一日 旅行', '旅行', at(2027, 10, 1)],
      ['每年体检', '体检', at(2026, 12, 17)],
    ])('%s repeats yearly from %s', (input, title, date) => expectReading(input, title, date, 'yearly'));

    it('gives the quick-create bar the pattern', () => {
      expect(parseTaskInput('每年3月5日交年费')).toStrictEqual({
        title: '交年费',
        startDate: at(2027, 3, 5).toISOString(),
        isRecurring: true,
        recurrencePattern: 'yearly',
      });
    });
  });
});

describe('on Sunday 20 December 2026', () => {
  useNow(at(2026, 12, 20, 10));

  it.each<[string, Date]>([
    // The same weekday means next week; a repetition counts today.
    ['周日休息', at(2026, 12, 27)],
    ['下周日休息', at(2026, 12, 27)],
    ['每周日休息', at(2026, 12, 20)],
    ['周一开会', at(2026, 12, 21)],
  ])('%s → %s', (input, date) => {
    expect(parseNaturalDate(input)?.date).toEqual(date);
  });
});

describe('near midnight: Wednesday 16 December 2026, 23:50', () => {
  useNow(at(2026, 12, 16, 23, 50));

  it.each<Row>([
    ['23:30复盘', '复盘', at(2026, 12, 17, 23, 30)],
    ['23:55睡觉', '睡觉', at(2026, 12, 16, 23, 55)],
    ['0点发版', '发版', at(2026, 12, 17, 0)],
    ['晚上12点发版', '发版', at(2026, 12, 17, 0)],
    ['半夜1点发版', '发版', at(2026, 12, 17, 1)],
    ['中午吃饭', '吃饭', at(2026, 12, 17, 12)],
  ])('%s → %s', (input, title, date) => expectReading(input, title, date));
});

describe('at the end of a year: Thursday 31 December 2026, 23:50', () => {
  useNow(at(2026, 12, 31, 23, 50));

  it.each<Row>([
    ['8点开会', '开会', at(2027, 1, 1, 8)],
    ['1号开会', '开会', at(2027, 1, 1)],
    ['月底开会', '开会', at(2026, 12, 31)],
    ['每月31日还款', '还款', at(2027, 1, 31)],
  ])('%s → %s', (input, title, date) => expect(parseNaturalDate(input)).toMatchObject({ text: title, date }));
});

describe('month ends', () => {
  describe('in a 30-day month: Monday 16 November 2026', () => {
    useNow(at(2026, 11, 16, 10));

    it.each<[string, Date]>([
      // The 31st is the next month that has one, not 1 December.
      ['31号交房租', at(2026, 12, 31)],
      ['每月31日交房租', at(2026, 12, 31)],
      ['30号交房租', at(2026, 11, 30)],
      ['月底交房租', at(2026, 11, 30)],
      ['下个月31号交房租', at(2026, 12, 31)],
    ])('%s → %s', (input, date) => {
      expect(parseNaturalDate(input)).toMatchObject({ text: '交房租', date });
    });
  });

  describe('on the last day of January: Sunday 31 January 2027, 10:00', () => {
    useNow(at(2027, 1, 31, 10));

    it.each<[string, Date]>([
      ['31号交房租', at(2027, 1, 31)],
      // February has no 30th.
      ['30号交房租', at(2027, 3, 30)],
      // 09:00 today is over, so the next month with a 31st.
      ['每月31日交房租', at(2027, 3, 31)],
      ['月底交房租', at(2027, 1, 31)],
      ['下个月底交房租', at(2027, 2, 28)],
      ['2月29日交房租', at(2028, 2, 29)],
    ])('%s → %s', (input, date) => {
      expect(parseNaturalDate(input)).toMatchObject({ text: '交房租', date });
    });

    it('finds no 30 February next month', () => {
      expect(parseTaskInput('下个月30号交房租')).toStrictEqual({ title: '下个月30号交房租', startDate: null });
    });
  });
});
