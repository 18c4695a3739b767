import { describe, expect, it } from 'vitest';
import { parseNaturalDate, parseTaskInput } from './parseNaturalDate';
import { at, useNow, WEDNESDAY } from './testClock';

type RangeRow = [input: string, title: string, start: Date, due: Date];

describe('ranges, on Wednesday 16 December 2026, 10:30:15', () => {
  useNow(WEDNESDAY);

  // The end takes the start's day and part of the day when it names none; a day it names counts
  // from the start's; a last day named without a time ends at 18:00.
  it.each<RangeRow>([
    ['明天上午9点到11点开会', '开会', at(2026, 12, 17, 9), at(2026, 12, 17, 11)],
    ['周三下午2点-4点培训', '培训', at(2026, 12, 23, 14), at(2026, 12, 23, 16)],
    ['下午3点到5点', '下午3点到5点', at(2026, 12, 16, 15), at(2026, 12, 16, 17)],
    ['9:30-10:00 站会', '站会', at(2026, 12, 17, 9, 30), at(2026, 12, 17, 10)],
    ['3月8日到3月10日 出差', '出差', at(2027, 3, 8), at(2027, 3, 10, 18)],
    ['3月8日至10日出差', '出差', at(2027, 3, 8), at(2027, 3, 10, 18)],
    ['下周一至周三 培训', '培训', at(2026, 12, 21), at(2026, 12, 23, 18)],
    ['今晚10点到后天晚上10点 值班', '值班', at(2026, 12, 16, 22), at(2026, 12, 18, 22)],
    ['今天到周五 写方案', '写方案', at(2026, 12, 16), at(2026, 12, 18, 18)],
    ['12月30日到1月2日 休假', '休假', at(2026, 12, 30), at(2027, 1, 2, 18)],
    ['从明天上午9点到下午5点考试', '考试', at(2026, 12, 17, 9), at(2026, 12, 17, 17)],
    ['周五 项目评审 下午2点到4点', '项目评审', at(2026, 12, 18, 14), at(2026, 12, 18, 16)],
    ['2027-03-05 9:00-11:00 评审', '评审', at(2027, 3, 5, 9), at(2027, 3, 5, 11)],
    // An end with its own part of the day before the start is the next day's.
    ['晚上11点 ~ 凌晨2点 上线', '上线', at(2026, 12, 16, 23), at(2026, 12, 17, 2)],
    ['明晚10点到早上6点 值班', '值班', at(2026, 12, 17, 22), at(2026, 12, 18, 6)],
    // pm carried to an end without its own.
    ['1点pm到3点', '1点pm到3点', at(2026, 12, 16, 13), at(2026, 12, 16, 15)],
    ['6点30pm-11点pm 加班', '加班', at(2026, 12, 16, 18, 30), at(2026, 12, 16, 23)],
  ])('%s → %s', (input, title, start, due) => {
    expect(parseNaturalDate(input)).toStrictEqual({ date: start, due, text: title, isRecurring: false });
  });

  it.each(['到', '至', '-', '~', '～', '—', '——', '－', 'ー', '–', ' - '])('reads %j between the ends', (mark) => {
    expect(parseNaturalDate(`明天10点${mark}12点 面试`)).toMatchObject({ date: at(2026, 12, 17, 10), due: at(2026, 12, 17, 12), text: '面试' });
  });

  it('gives the quick-create bar a start and a due, and keeps a repetition', () => {
    expect(parseTaskInput('每天9点到10点晨读')).toStrictEqual({
      title: '晨读',
      startDate: at(2026, 12, 17, 9).toISOString(),
      dueDate: at(2026, 12, 17, 10).toISOString(),
      isRecurring: true,
      recurrencePattern: 'daily',
    });
  });

  describe('an end before the start is no range: the start alone, the rest in the title', () => {
    it.each<[input: string, title: string, start: Date]>([
      ['下午3点到1点开会', '到1点开会', at(2026, 12, 16, 15)],
      // The same month and an earlier day: not a year-long range.
      ['3月10日到3月8日', '到3月8日', at(2027, 3, 10)],
    ])('%s → %s', (input, title, start) => {
      expect(parseNaturalDate(input)).toStrictEqual({ date: start, text: title, isRecurring: false });
    });
  });

  it('reads no date where an end is impossible', () => {
    expect(parseTaskInput('明天9点到25点开会')).toStrictEqual({ title: '明天9点到25点开会', startDate: null });
  });

  // A range of counts is no range of times, and takes no date from its numbers.
  it.each(['第3到5章', '5到10分钟的演讲', '1到2个人', '2到3天完成', '3-5个工作日', '读1~2本书', '三到五个人参加'])(
    '%s has no date',
    (input) => expect(parseNaturalDate(input)).toBeNull(),
  );

  it('keeps 到 in a word after a date: 明天到公司开会', () => {
    expect(parseNaturalDate('明天到公司开会')).toStrictEqual({ date: at(2026, 12, 17), text: '到公司开会', isRecurring: false });
  });
});

describe('ranges from a start on a base date (Sunday 20 December 09:00)', () => {
  useNow(WEDNESDAY);

  it('puts a range of times alone on the base date', () => {
    expect(parseNaturalDate('下午2点到4点 复盘', at(2026, 12, 20, 9))).toMatchObject({
      date: at(2026, 12, 20, 14),
      due: at(2026, 12, 20, 16),
      text: '复盘',
    });
  });
});
