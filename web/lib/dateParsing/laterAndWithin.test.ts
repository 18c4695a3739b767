import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseNaturalDate, parseTaskInput } from './parseNaturalDate';
import { at, useNow, WEDNESDAY } from './testClock';

type Row = [input: string, title: string, date: Date];

describe('on Wednesday 16 December 2026, 10:30:15', () => {
  useNow(WEDNESDAY);

  // Days and more: 09:00 of the day; hours and less: elapsed time, seconds kept.
  it.each<Row>([
    ['两周后复查', '复查', at(2026, 12, 30)],
    ['2星期后', '2星期后', at(2026, 12, 30)],
    ['3个星期后交稿', '交稿', at(2027, 1, 6)],
    ['两个礼拜后 回访', '回访', at(2026, 12, 30)],
    ['三个月后续签', '续签', at(2027, 3, 16)],
    ['1年后 复查', '复查', at(2027, 12, 16)],
    ['半年后体检', '体检', at(2027, 6, 16)],
    ['3天之后出发', '出发', at(2026, 12, 19)],
    ['3日后出发', '出发', at(2026, 12, 19)],
    ['半小时后开会', '开会', at(2026, 12, 16, 11, 0, 15)],
    ['半个小时后开会', '开会', at(2026, 12, 16, 11, 0, 15)],
    ['一个半小时后出发', '出发', at(2026, 12, 16, 12, 0, 15)],
    ['1.5小时后出发', '出发', at(2026, 12, 16, 12, 0, 15)],
    ['两个钟头后回电', '回电', at(2026, 12, 16, 12, 30, 15)],
    ['5分钟之后出门', '出门', at(2026, 12, 16, 10, 35, 15)],
    ['10分钟过后提醒', '提醒', at(2026, 12, 16, 10, 40, 15)],
    ['20分钟以后出发', '出发', at(2026, 12, 16, 10, 50, 15)],
  ])('%s → %s', (input, title, date) => {
    expect(parseNaturalDate(input)).toStrictEqual({ date, text: title, isRecurring: false });
  });

  // A deadline: the due time set, the start left empty. Counted in days or more it is due at 18:00
  // of its last day; counted in hours or less, exactly that long from now.
  it.each<Row>([
    ['一周内完成报告', '完成报告', at(2026, 12, 23, 18)],
    ['3天内回复', '回复', at(2026, 12, 19, 18)],
    ['5日内回复', '回复', at(2026, 12, 21, 18)],
    ['5日之内交齐', '交齐', at(2026, 12, 21, 18)],
    ['两个礼拜内答复我', '答复我', at(2026, 12, 30, 18)],
    ['1个月之内 续费', '续费', at(2027, 1, 16, 18)],
    ['三个月内上线', '上线', at(2027, 3, 16, 18)],
    ['一年内考证', '考证', at(2027, 12, 16, 18)],
    ['本周内提交', '提交', at(2026, 12, 20, 18)],
    ['这周内提交', '提交', at(2026, 12, 20, 18)],
    ['本月内结清', '结清', at(2026, 12, 31, 18)],
    ['今天内回复', '回复', at(2026, 12, 16, 18)],
    ['半小时之内回电话', '回电话', at(2026, 12, 16, 11, 0, 15)],
    ['2小时内回电话', '回电话', at(2026, 12, 16, 12, 30, 15)],
    ['一个钟之内到', '到', at(2026, 12, 16, 11, 30, 15)],
  ])('%s → %s, due then', (input, title, due) => {
    expect(parseNaturalDate(input)).toStrictEqual({ date: null, due, text: title, isRecurring: false });
  });

  it('gives the quick-create bar a due date and no start for a deadline', () => {
    expect(parseTaskInput('一周内完成报告')).toStrictEqual({
      title: '完成报告',
      startDate: null,
      dueDate: at(2026, 12, 23, 18).toISOString(),
      isRecurring: false,
    });
  });

  it.each(['一会儿开会', '过一会儿再说', '几个月之内答复我', '几天后再说', '3月后再说', '半天后', '2027年后再说', '100001天后', '99999999天后'])(
    '%s has no date',
    (input) => expect(parseNaturalDate(input)).toBeNull(),
  );
});

describe('a deadline whose 18:00 has passed is due at 23:59', () => {
  afterEach(() => vi.useRealTimers());

  it.each<[now: Date, input: string, due: Date]>([
    [at(2026, 12, 16, 20), '今天内回复', at(2026, 12, 16, 23, 59)],
    [at(2026, 12, 20, 19), '本周内回复', at(2026, 12, 20, 23, 59)],
    [at(2026, 12, 31, 19), '月底前回复', at(2026, 12, 31, 23, 59)],
    [at(2026, 12, 31, 17), '月底前回复', at(2026, 12, 31, 18)],
  ])('%s: %s', (now, input, due) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    expect(parseNaturalDate(input)).toStrictEqual({ date: null, due, text: '回复', isRecurring: false });
  });
});

describe('months of different lengths: Sunday 31 January 2027', () => {
  useNow(at(2027, 1, 31, 10));

  it.each<Row>([
    ['一个月后复查', '复查', at(2027, 2, 28)],
    ['13个月后复查', '复查', at(2028, 2, 29)],
  ])('%s → %s, on the month’s last day', (input, title, date) => {
    expect(parseNaturalDate(input)).toMatchObject({ date, text: title });
  });
});
