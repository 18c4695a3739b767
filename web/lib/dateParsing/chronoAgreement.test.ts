import * as chrono from 'chrono-node';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseNaturalDate } from './parseNaturalDate';

// chrono-node's simplified-Chinese test inputs with their reference times, as its repository's
// test/zh/hans/*.test.ts give them (its npm package ships no tests), read by chrono.zh.hans and by
// parseNaturalDate at the same moment. Where chrono finds a date from the reference day on, the
// two must agree on at least 95 % of the inputs: on the day, and on the hour and minute where
// chrono is certain of the hour; on the end of a range as well. The deliberate differences below
// count as agreement.

type Reference = [year: number, month: number, day: number, hour?: number, minute?: number];
type ChronoCase = [input: string, reference: Reference, forwardDate?: boolean];

const CASES: ChronoCase[] = [
  // zh_hans_casual.test.ts
  ['我今天要打游戏', [2012, 8, 10, 12]],
  ['我明日要打游戏', [2012, 8, 10, 12]],
  ['我明天要打游戏', [2012, 8, 10, 1]],
  ['我后天凌晨要打游戏', [2012, 8, 10, 0, 0]],
  ['我大前天凌晨要打游戏', [2012, 8, 10, 0, 0]],
  ['我前天要打游戏', [2012, 8, 10, 12]],
  ['我昨日要打游戏', [2012, 8, 10, 12]],
  ['我昨天晚上要打游戏', [2012, 8, 10, 12]],
  ['我今天早上要打游戏', [2012, 8, 10, 12]],
  ['我下午要打游戏', [2012, 8, 10, 12]],
  ['我今晚要打游戏', [2012, 8, 10, 12]],
  ['我今天下午5点要打游戏', [2012, 8, 10, 12]],
  ['我今天 - 下周五要打游戏', [2012, 8, 4, 12]],
  ['我今日 - 下周五要打游戏', [2012, 8, 10, 12]],
  ['今日夜晚', [2012, 1, 1, 12]],
  ['今晚8点正', [2012, 1, 1, 12]],
  ['晚上8点', [2012, 1, 1, 12]],
  // Its reference is the moment the test runs; this one is the file's usual.
  ['星期四', [2012, 8, 10, 12]],
  // zh_hans_date.test.ts
  ['我2016年9月3号要打游戏', [2012, 8, 10]],
  ['我二零一六年，九月三号要打游戏', [2012, 8, 10]],
  ['我九月三号要打游戏', [2014, 8, 10]],
  ['2016年09月03号', [2012, 8, 10]],
  ['2016年9月3号-2017年10月24号', [2012, 8, 10]],
  ['二零一六年九月三号ー2017年10月24号', [2012, 8, 10]],
  // zh_hans_deadline.test.ts
  ['五日内我要通关游戏', [2012, 8, 10]],
  ['5日之内我要通关游戏', [2012, 8, 10]],
  ['十日内我要通关游戏', [2012, 8, 10]],
  ['五分钟后', [2012, 8, 10, 12, 14]],
  ['一个钟之内', [2012, 8, 10, 12, 14]],
  ['5分钟之后出门', [2012, 8, 10, 12, 14]],
  ['我要5秒之后出门', [2012, 8, 10, 12, 14]],
  ['半小时之内', [2012, 8, 10, 12, 14]],
  ['两个礼拜内答复我', [2012, 8, 10, 12, 14]],
  ['1个月之内答复我', [2012, 8, 10, 12, 14]],
  ['几个月之内答复我', [2012, 8, 10, 12, 14]],
  ['一年内答复我', [2012, 8, 10, 12, 14]],
  ['1年之内答复我', [2012, 8, 10, 12, 14]],
  ['5秒钟后', [2012, 8, 10, 12, 14]],
  ['2小时后', [2012, 8, 10, 12, 14]],
  ['3天后', [2012, 8, 10, 12, 14]],
  ['2星期后', [2012, 8, 10, 12, 14]],
  ['5分钟过后', [2012, 8, 10, 12, 14]],
  // zh_hans_time_exp.test.ts
  ['我上午6点13分打游戏', [2012, 8, 10]],
  ['我后天凌晨打游戏', [2012, 8, 10, 0, 0]],
  ['我大前天凌晨打游戏', [2012, 8, 10, 0, 0]],
  ['我明天上午8点要打游戏', [2012, 8, 10, 12]],
  ['早上8点', [2012, 8, 10, 12]],
  ['我从今早八点十分至下午11点32分打游戏', [2012, 8, 10]],
  ['6点30pm-11点pm', [2012, 8, 10]],
  ['我二零一八年十一月二十六日下午三点半五十九秒打游戏', [2012, 8, 10]],
  ['1点pm到3点', [2012, 8, 10]],
  ['2014年, 3月5日早上 6 点至 7 点', [2012, 8, 10]],
  ['下星期六凌晨1点30分二十九秒', [2012, 8, 10]],
  ['昨天早上六点正', [2012, 8, 10]],
  ['六月四日3:00am', [2012, 8, 10]],
  ['上个礼拜五16时', [2012, 8, 10]],
  ['3月17日 20点15', [2012, 8, 10]],
  ['10点', [2012, 8, 10]],
  ['中午12点', [2012, 8, 10]],
  ['今晚10时', [2012, 8, 10]],
  ['昨晚8点', [2012, 8, 10]],
  ['前天下午三点', [2012, 8, 10]],
  ['三点', [2012, 8, 10, 1]],
  ['晚上11点 ~ 凌晨2点', [2012, 8, 10]],
  ['2023-10-26 10:30:00', [2012, 8, 10]],
  // zh_hans_weekday.test.ts
  ['星期四', [2016, 9, 2]],
  ['我周一要打游戏', [2012, 8, 10]],
  ['礼拜四 (forward dates only)', [2016, 9, 2], true],
  ['礼拜日', [2016, 9, 2]],
  ['我上个礼拜三在打游戏', [2016, 9, 2]],
  ['我下星期天打游戏', [2016, 9, 2]],
  ['我这个星期一要打游戏', [2012, 8, 10]],
  ['星期六至星期一', [2016, 9, 2], true],
  ['星期六到星期一', [2016, 9, 2], true],
  ['星期六~星期一', [2016, 9, 2], true],
  ['星期六～星期一', [2016, 9, 2], true],
  ['星期六－星期一', [2016, 9, 2], true],
  ['星期六ー星期一', [2016, 9, 2], true],
  ['星期六-星期一', [2016, 9, 2], true],
  // zh_hans_ago.test.ts
  ['1小时前', [2012, 8, 10, 12, 14]],
  ['1小时之前出门了', [2012, 8, 10, 12, 14]],
  ['五分钟前', [2012, 8, 10, 12, 14]],
  ['3天前', [2012, 8, 10, 12, 14]],
  ['2星期前', [2012, 8, 10, 12, 14]],
  ['半小时前', [2012, 8, 10, 12, 14]],
  ['十五天前', [2012, 8, 10, 12, 14]],
  ['二十天前', [2012, 8, 10, 12, 14]],
  ['三十分钟前', [2012, 8, 10, 12, 14]],
  ['十天前', [2012, 8, 10, 12, 14]],
];

/** Where this parser reads the input otherwise on purpose, and why. */
const DELIBERATE: Readonly<Record<string, string>> = {
  我今天要打游戏: '今天 alone names no time of day, so no date (as 今天开会)',
  我明天要打游戏: 'chrono takes 明天 said at 1 a.m. for the day just begun; here it is always the next day',
  早上8点: 'a time alone that has passed means tomorrow',
  几个月之内答复我: '几 (a few) is no number: no date rather than three months',
  '1点pm到3点': 'the end takes the start’s pm: 13:00 to 15:00, not to 03:00 the next day',
  我下星期天打游戏: '下星期天 is next week’s Sunday, not the coming one',
  '1小时前': 'a moment already past is no date for a task',
  '1小时之前出门了': 'a moment already past is no date for a task',
  五分钟前: 'a moment already past is no date for a task',
  半小时前: 'a moment already past is no date for a task',
  三十分钟前: 'a moment already past is no date for a task',
};

const AGREEMENT = 0.95;

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** The day always; the hour and minute where chrono is certain of the hour. */
function agrees(theirs: chrono.ParsedComponents, ours: Date | null | undefined): boolean {
  if (!ours) return false;
  const date = theirs.date();
  if (!sameDay(date, ours)) return false;
  return !theirs.isCertain('hour') || (date.getHours() === ours.getHours() && date.getMinutes() === ours.getMinutes());
}

describe('chrono-node’s simplified-Chinese test inputs', () => {
  afterEach(() => vi.useRealTimers());

  it('agree with chrono on at least 95 % of the dates it finds from the reference day on', () => {
    const differences: string[] = [];
    const deliberateButAgreeing: string[] = [];
    let forward = 0;
    for (const [input, [year, month, day, hour = 0, minute = 0], forwardDate] of CASES) {
      const reference = new Date(year, month - 1, day, hour, minute);
      const [theirs] = chrono.zh.hans.parse(input, reference, { forwardDate: forwardDate ?? false });
      if (!theirs || theirs.start.date() < new Date(year, month - 1, day)) continue;
      forward++;
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(reference);
      const ours = parseNaturalDate(input);
      vi.useRealTimers();
      const start = ours?.date ?? ours?.due;
      const same = agrees(theirs.start, start) && (!theirs.end || agrees(theirs.end, ours?.due));
      if (same && DELIBERATE[input]) deliberateButAgreeing.push(input);
      if (!same && !DELIBERATE[input]) differences.push(`${input}: chrono ${theirs.start.date().toString()}, ours ${start?.toString()}`);
    }
    expect(CASES).toHaveLength(89);
    expect(deliberateButAgreeing, 'listed as deliberate, yet agreeing').toEqual([]);
    expect((forward - differences.length) / forward, differences.join('\n')).toBeGreaterThanOrEqual(AGREEMENT);
  });
});
