import { describe, expect, it } from 'vitest';
import { parseNaturalDate, parseTaskInput } from './parseNaturalDate';
import { at, useNow, WEDNESDAY } from './testClock';

type Row = [input: string, title: string, date: Date];

function expectStart(input: string, title: string, date: Date) {
  expect(parseNaturalDate(input)).toStrictEqual({ date, text: title, isRecurring: false });
}

describe('on Wednesday 16 December 2026, 10:30:15', () => {
  useNow(WEDNESDAY);

  describe('dates with their year', () => {
    it.each<Row>([
      ['2027年3月5日交年报', '交年报', at(2027, 3, 5)],
      ['二〇二八年五月一日 旅行', '旅行', at(2028, 5, 1)],
      ['二零二八年五月一日旅行', '旅行', at(2028, 5, 1)],
      ['明年3月5日体检', '体检', at(2027, 3, 5)],
      ['后年1月1日 搬家', '搬家', at(2028, 1, 1)],
      ['今年12月20日聚餐', '聚餐', at(2026, 12, 20)],
      ['2027年，3月5日 开会', '开会', at(2027, 3, 5)],
      ['2027年3月5日下午3点', '2027年3月5日下午3点', at(2027, 3, 5, 15)],
      ['2028年2月29日 纪念', '纪念', at(2028, 2, 29)],
      // Today's date counts until the day is over.
      ['2026年12月16日 复盘', '复盘', at(2026, 12, 16)],
    ])('%s → %s', expectStart);

    // A day already past, or one no such month has: no date rather than a wrong one.
    it.each(['2016年9月3号的照片', '2026年12月15日 复盘', '去年3月5日的发票', '前年5月1日', '2027年2月29日', '2027年13月1日'])(
      '%s has no date, and keeps its year',
      (input) => expect(parseTaskInput(input)).toStrictEqual({ title: input, startDate: null }),
    );
  });

  describe('dates in digits', () => {
    it.each<Row>([
      ['2027-03-05 评审', '评审', at(2027, 3, 5)],
      ['2027/3/5 14:30 评审', '评审', at(2027, 3, 5, 14, 30)],
      ['2027.3.5 下午3点 评审', '评审', at(2027, 3, 5, 15)],
      ['2027-03-05T14:30 评审', '评审', at(2027, 3, 5, 14, 30)],
      // Seconds are read and dropped: tasks keep whole minutes.
      ['2027-03-05 14:30:45 评审', '评审', at(2027, 3, 5, 14, 30)],
    ])('%s → %s', expectStart);

    it.each(['2020-01-05 报销', '2027-13-05 评审', '2027-02-30 评审'])('%s has no date', (input) =>
      expect(parseNaturalDate(input)).toBeNull(),
    );

    // Month and day alone are a date only before a weekday, a part of the day or a clock time.
    it.each<Row>([
      ['3/5 下午3点开会', '开会', at(2027, 3, 5, 15)],
      ['3.5 14:00 面试', '面试', at(2027, 3, 5, 14)],
      ['12/20（周日）聚餐', '聚餐', at(2026, 12, 20)],
      ['12.25 晚上 聚餐', '聚餐', at(2026, 12, 25, 21)],
    ])('%s → %s', expectStart);

    // A fraction, a version, a price, a share or a count of hours: no date.
    it.each(['完成3/5', '1/2杯水', '3/5开会', '版本3.5上线', '3.5元一斤', '评分4.5分', '增长3.5%', '1.5 小时'])(
      '%s has no date',
      (input) => expect(parseNaturalDate(input)).toBeNull(),
    );

    // The number stays in the title; only the part of the day is read.
    it.each<Row>([
      ['v3.5 下午发布', 'v3.5 发布', at(2026, 12, 16, 15)],
      ['¥3.5 下午付', '¥3.5 付', at(2026, 12, 16, 15)],
      ['1.3.5 下午发布', '1.3.5 发布', at(2026, 12, 16, 15)],
    ])('%s → %s', expectStart);
  });

  describe('hours written 时, and am/pm in Latin letters', () => {
    it.each<Row>([
      ['明天上午10时30分面试', '面试', at(2026, 12, 17, 10, 30)],
      ['今晚10时', '今晚10时', at(2026, 12, 16, 22)],
      ['下午3时开会', '开会', at(2026, 12, 16, 15)],
      ['16时交材料', '交材料', at(2026, 12, 16, 16)],
      ['明天十一时开会', '开会', at(2026, 12, 17, 11)],
      // Quarters as with 点.
      ['明天10时一刻开会', '开会', at(2026, 12, 17, 10, 15)],
      ['明天下午三点三刻开会', '开会', at(2026, 12, 17, 15, 45)],
      ['明天3点pm开会', '开会', at(2026, 12, 17, 15)],
      ['明天3pm开会', '开会', at(2026, 12, 17, 15)],
      ['明天PM3:00开会', '开会', at(2026, 12, 17, 15)],
      ['明天3:30 PM 开会', '开会', at(2026, 12, 17, 15, 30)],
      ['明天9am晨会', '晨会', at(2026, 12, 17, 9)],
      ['明天12pm午餐', '午餐', at(2026, 12, 17, 12)],
      ['明天12am上线', '上线', at(2026, 12, 17, 0)],
      ['明天9 a.m. 晨会', '晨会', at(2026, 12, 17, 9)],
      // Half past, then seconds: not 15:59.
      ['明天下午三点半五十九秒', '五十九秒', at(2026, 12, 17, 15, 30)],
      ['明天10:30:45 开会', '开会', at(2026, 12, 17, 10, 30)],
    ])('%s → %s', expectStart);

    it.each(['一时冲动买的', '那时候的照片', '同时开会', 'npm 发布', '找PM确认'])('%s has no date', (input) =>
      expect(parseNaturalDate(input)).toBeNull(),
    );
  });

  describe('parts of the day alone', () => {
    it.each<Row>([
      ['明天早上8点跑步', '跑步', at(2026, 12, 17, 8)],
      ['明天早上跑步', '跑步', at(2026, 12, 17, 8)],
      ['周五下午开会', '开会', at(2026, 12, 18, 15)],
      ['周五晚上聚餐', '聚餐', at(2026, 12, 18, 21)],
      ['下午开会', '开会', at(2026, 12, 16, 15)],
      ['明天夜里12点上线', '上线', at(2026, 12, 18, 0)],
      ['今天早上跑步', '跑步', at(2026, 12, 16, 8)],
    ])('%s → %s', expectStart);

    it.each(['订下午茶', '晚上好', '早上好'])('%s has no date', (input) => expect(parseNaturalDate(input)).toBeNull());
  });
});
