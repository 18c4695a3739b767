// parseTaskInput against chrono-node's Chinese parser (chrono.zh) over the same inputs: 810 of the
// earlier forms and 460 of the later ones (ranges, spans, deadlines, 时, years, numeric dates, am/pm).
// Target: a quarter of chrono's time per call or less.
import * as chrono from 'chrono-node';
import { isDated, parseTaskInput } from '../../web/lib/dateParsing/parseNaturalDate';
import { median, percentile, table } from './stats';

const DATES = [
  '明天下午3点', '今天下午三点半', '后天上午10:30', '今晚8点', '明天', '大后天晚上八点', '3天后', '周三', '下周五',
  '下下周二', '12月25日', '1月1日', '2小时后', '30分钟后', '每天9点', '每天下午3点', '每周一早上9点', '每周三下午2点',
  '每月15日', '明天上午9:15', '今天15:00', '星期六', '礼拜天', '5天后上午', '明天晚上十点一刻',
  // Forms both parsers read beyond the base rules: Sunday, a time alone, colloquial day parts, 前, 每年.
  '周日', '星期天', '下周日', '每周日', '下午4点', '10:30', '今早', '明早7点', '明晚8点', '中午', '中午12点',
  '傍晚6点', '半夜3点', '周五前', '每年3月5日',
];
/** Ranges, later and within, 时, years, numeric dates and am/pm. */
const NEW_FORMS = [
  '明天上午9点到11点', '下午3点到5点', '9:30-10:00', '3月8日到3月10日', '下周一至周三', '今晚10点到后天晚上10点',
  '两周后', '三个月后', '半小时后', '5分钟之后', '一周内', '3天内', '两个礼拜内', '明天上午10时30分', '今晚10时',
  '2027年3月5日', '二〇二八年五月一日', '2027-03-05 14:30', '明天3点pm', 'PM3:00', '1点pm到3点', '星期六至星期一',
  '2027年9月3号-2028年10月24号',
];
/** Forms chrono.zh does not read (days of the month, 月底, lunar dates): timed for ours alone, outside the ratio. */
const OURS_ONLY = ['5号', '下个月5号', '下月15日', '月底', '农历八月十五', '正月初一', '腊月二十三'];
const TITLES = ['开会', '交报告', '体检', '看电影', '给妈妈打电话', '提交周报给张经理', '准备季度复盘材料', '健身', '还信用卡', '和客户吃饭'];
const PLAIN = [
  '整理桌面', '回复邮件', '阅读《深度工作》第三章', '今天开会', '写周报', '一周三次健身', '3号线换乘',
  'review the PR', '买牛奶和鸡蛋', '写一篇关于性能优化的博客文章，包括测量方法和结果',
];

const withTitles = (dates: string[]) => [
  ...dates.flatMap((d) => TITLES.map((t) => `${d}${t}`)),
  ...dates.flatMap((d) => TITLES.map((t) => `${t} ${d}`)),
];
/** Each date phrase before and after each title, then the texts without a date: 810 + 460 inputs. */
const INPUTS = [...withTitles(DATES), ...PLAIN, ...withTitles(NEW_FORMS)];
const OURS_ONLY_INPUTS = withTitles(OURS_ONLY);

const ROUNDS = 15;
const REPEAT = 20;
const reference = new Date();

function perCallMicros(parse: (text: string) => unknown, inputs = INPUTS): number[] {
  const micros: number[] = [];
  for (const text of inputs) {
    const start = performance.now();
    for (let i = 0; i < REPEAT; i++) parse(text);
    micros.push(((performance.now() - start) * 1000) / REPEAT);
  }
  return micros;
}

const ours = (text: string) => parseTaskInput(text);
const theirs = (text: string) => chrono.zh.parse(text, reference);

for (let i = 0; i < 3; i++) {
  perCallMicros(ours);
  perCallMicros(theirs);
}
const oursMicros: number[] = [];
const theirMicros: number[] = [];
const oursOnlyMicros: number[] = [];
for (let r = 0; r < ROUNDS; r++) {
  oursMicros.push(...perCallMicros(ours));
  theirMicros.push(...perCallMicros(theirs));
  oursOnlyMicros.push(...perCallMicros(ours, OURS_ONLY_INPUTS));
}

const dated = (found: (text: string) => boolean) => INPUTS.filter(found).length;
const oursMedian = median(oursMicros);
const theirMedian = median(theirMicros);
console.log(`Date parsing: ${INPUTS.length} inputs, ${ROUNDS} rounds of ${REPEAT} calls per input`);
console.log(
  table(
    ['parser', 'median us/call', 'p90 us/call', 'inputs with a date'],
    [
      ['parseTaskInput', oursMedian.toFixed(2), percentile(oursMicros, 90).toFixed(2), dated((t) => isDated(parseTaskInput(t)))],
      ['chrono.zh.parse', theirMedian.toFixed(2), percentile(theirMicros, 90).toFixed(2), dated((t) => chrono.zh.parse(t, reference).length > 0)],
      [
        `parseTaskInput, ${OURS_ONLY_INPUTS.length} forms chrono lacks`,
        median(oursOnlyMicros).toFixed(2),
        percentile(oursOnlyMicros, 90).toFixed(2),
        OURS_ONLY_INPUTS.filter((t) => isDated(parseTaskInput(t))).length,
      ],
    ],
  ),
);
const TARGET = 0.25;
const ratio = oursMedian / theirMedian;
console.log(
  `\nratio parseTaskInput / chrono.zh: ${ratio.toFixed(3)}x (target <= ${TARGET}x) ${ratio <= TARGET ? 'OK' : 'OVER TARGET'}\n`,
);
