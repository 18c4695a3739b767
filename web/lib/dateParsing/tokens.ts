// Regular-expression pieces shared by the rules. Capturing groups are listed where used.

/** Hour, day or count: a run of ASCII digits (never the tail of a longer number) or of Chinese numerals (零 excluded). */
export const NUMBER = '((?<![0-9])[0-9]+|[一二两三四五六七八九十]+)';
/**
 * Minutes: like NUMBER, 半 alone (三点半五十九秒 is half past, not :59), or a count of quarters such
 * as 一刻 or 三刻.
 */
export const MINUTE = '([一二两三]刻|[0-9]+|半|[一二两三四五六七八九十]+)';
/** Seconds after a minute in digits (10:30:00); read and dropped, tasks keep whole minutes. */
export const SECONDS = '(?:[:：][0-5][0-9])?';
/** Words for a part of the day that can stand before an hour. */
export const PERIOD = '(上午|下午|晚上|凌晨|早晨|清晨|早上|中午|傍晚|半夜|夜里|夜晚)';
/** am and pm in Latin letters, before or after a time (PM3:00, 3点pm, 3:00 a.m.). */
export const MERIDIEM = '(?<![A-Za-z])([AaPp]\\.?[Mm]\\.?)(?![A-Za-z])';
/**
 * Parts of the day that name a time on their own (中午吃饭, 周五下午开会); not before an hour they
 * leave without its mark (下午3开会), nor in 下午茶 or 晚上好.
 */
export const DAY_PART = '(中午|傍晚|半夜|下午(?!茶)|上午|早上(?!好)|晚上(?!好)|夜里)(?![0-9一二两三四五六七八九十])';
/**
 * 点, 时 or a colon after an hour. 点 that counts things (三点建议, 一点点) is no clock mark; nor is
 * 时 in a word (一时冲动, 三时间, 那时候).
 */
export const HOUR_MARK =
  '(?:点(?!点|儿|些|意见|建议|要求|内容|想法|看法|原因|问题|收获|体会|心得|理由|措施|好处|不足)|[:：]' +
  '|(?<!(?<![0-9一二两三四五六七八九十])一)时(?![间候期代段刻髦尚常]))';
/** Monday … Sunday; 日 and 天 are Sunday. */
export const WEEKDAY = '([一二三四五六七日天1-7])';
export const WEEK_WORD = '(?:周|星期|礼拜)';
/**
 * What may not follow a weekday: a count (一周三次), the weather (周天气), or a title after a
 * two-character name (周一鸣老师).
 */
export const AFTER_WEEKDAY = '(?![次回遍趟个气]|[\\u4e00-\\u9fff]?(?:老师|同学|先生|女士|律师|师傅|教授|阿姨|叔叔))';
/** A week word after a count, 上 or 个 is not a coming weekday (两周一次, 上周五, 上个礼拜五). */
export const BEFORE_WEEK_WORD = '(?<![0-9一二两三四五六七八九十几上个])';
/** A numbered place or thing is no day of the month (3号线, 5号楼, 5号电池, 3日游, 5日内). */
export const AFTER_DAY_OF_MONTH =
  '(?![内游后均制薪元线楼门位房床机车厅馆院台口座室桌柜箱窗码球鞋衣店铺站件包卡]|电池|会议室|教室)';
/** Before a bare day of the month: not part of a longer number, a label, 第 or a month. */
export const BEFORE_DAY_OF_MONTH = '(?<![0-9一二两三四五六七八九十A-Za-z#＃第月])';

/**
 * Days gone and their times (昨天晚上, 昨晚8点, 前天下午三点, 上周五下午3点): no rule may read them, nor
 * their time as today's. 提前天数 and the like hold no 前天.
 */
export const PAST_DAY = new RegExp(
  `(?:(?<![提之以向往])(?:大前天|前天)|昨天|昨日|昨晚|昨早|昨夜|上个?${WEEK_WORD}${WEEKDAY})[的\\s]*` +
    `(?:${PERIOD}\\s*)?(?:${NUMBER}\\s*${HOUR_MARK}${MINUTE}?分?)?`,
  'g',
);

/** Between the two ends of a range: 到, 至, or a dash or tilde of any width. */
export const RANGE_SEPARATOR = /\s*(?:到|至|——?|[-~～－ー–])\s*/g;

/** Blank and 的 around what is left of a title once the date words are cut out. */
export const EDGE_FILLER = /^[的\s]+|[的\s]+$/g;
/** "Before" right after date words makes them a deadline (周五前提交); 前台 and the like do not. */
export const DEADLINE = /^(?:之前|以前|前)(?![台面往端辈任景列线夕期沿锋排卫方门])/;
