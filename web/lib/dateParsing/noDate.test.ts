import { describe, expect, it } from 'vitest';
import { parseNaturalDate, parseTaskInput } from './parseNaturalDate';
import { at, useNow, WEDNESDAY } from './testClock';

describe('on Wednesday 16 December 2026, 10:30:15', () => {
  useNow(WEDNESDAY);

  // Before, 明天下午25点开会 rolled over to 01:00 the day after tomorrow.
  it.each([
    '明天下午25点开会',
    '今天25点开会',
    '明天10:61开会',
    '10:61开会',
    '明天 24:30 上线',
    '明天开会 下午二十五点',
    '2月30日交报告',
    '4月31日交报告',
    '13月5日交报告',
    '13月底交报告',
    '每月32日还款',
    '每年2月30日纪念',
    '周五 2月30日',
  ])('%s names an impossible time or day: no date, the text as typed', (input) => {
    expect(parseTaskInput(`  ${input} `)).toStrictEqual({ title: input, startDate: null });
  });

  // Words that merely contain date characters.
  it.each([
    '写周报',
    '周末大扫除',
    '三周年庆典',
    '一周三次健身',
    '每两周一次例会',
    '整理上周五的纪要',
    '找周一鸣老师签字',
    '本周天气不错',
    '本周一的报销单',
    '带孩子去星期八小镇',
    '3号线换乘',
    '去5号楼找人',
    '10号会议室预订',
    '买5号电池',
    '三日游攻略',
    '50号文件',
    '一月一次体检',
    '五月天演唱会门票',
    '提三点建议',
    '第三点要改',
    '第十三点要改',
    '晚一点到',
    '快一点',
    '重点项目',
    '初三数学',
    '今天开会',
    // Days gone, with or without their time: neither that day nor today's time.
    '昨天晚上加班',
    '昨晚8点的会',
    '前天下午三点',
    '大前天凌晨',
    '上周五下午3点的会',
    '上个礼拜五16时',
    '这个星期一的报销单',
    // Counts and ranges of counts.
    '第3到5章',
    '5到10分钟的演讲',
    '1到2个人',
    '2到3天完成',
    '3-5个工作日',
  ])('%s has no date', (input) => {
    expect(parseNaturalDate(input)).toBeNull();
  });

  it.each<[string, string]>([
    ['明天交周报', '交周报'],
    ['明天给周一鸣老师打电话', '给周一鸣老师打电话'],
    ['明天去3号楼', '去3号楼'],
    ['明天提三点建议', '提三点建议'],
    ['明天晚一点到', '晚一点到'],
    ['明天确认提前天数', '确认提前天数'],
    ['昨天没做完的明天做', '昨天没做完的做'],
  ])('the date in %s leaves the look-alike in the title %s', (input, title) => {
    expect(parseNaturalDate(input)).toMatchObject({ text: title, date: at(2026, 12, 17) });
  });
});

describe('days gone beside a coming time, on Wednesday 16 December 2026, 10:30:15', () => {
  useNow(WEDNESDAY);

  it('reads the time that is not theirs: 昨天的纪要 下午3点前发 is due today at 15:00', () => {
    expect(parseNaturalDate('昨天的纪要 下午3点前发')).toStrictEqual({
      date: null,
      due: at(2026, 12, 16, 15),
      text: '昨天的纪要 发',
      isRecurring: false,
    });
  });
});
