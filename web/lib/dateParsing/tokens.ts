// Regular-expression pieces shared by the rules. Capturing groups are listed where used.

/** Hour, day or count: a run of ASCII digits (never the tail of a longer number) or of Chinese numerals (零 excluded). */
export const NUMBER = '((?<![0-9])[0-9]+|[一二两三四五六七八九十]+)';
/** Minutes: like NUMBER plus 半, or a count of quarters such as 一刻 or 三刻. */
export const MINUTE = '([一二两三]刻|[0-9]+|[一二两三四五六七八九十半]+)';
/** Words for a part of the day that can stand before an hour. */
export const PERIOD = '(上午|下午|晚上|凌晨|早晨|清晨|中午|傍晚|半夜)';
/** Parts of the day that name a time on their own (中午吃饭). */
export const DAY_PART = '(中午|傍晚|半夜)';
/** 点 or a colon after an hour; 点 that counts things (三点建议, 一点点) is no clock mark. */
export const HOUR_MARK = '(?:点(?!点|儿|些|意见|建议|要求|内容|想法|看法|原因|问题|收获|体会|心得|理由|措施|好处|不足)|[:：])';
/** Monday … Sunday; 日 and 天 are Sunday. */
export const WEEKDAY = '([一二三四五六七日天1-7])';
export const WEEK_WORD = '(?:周|星期|礼拜)';
/**
 * What may not follow a weekday: a count (一周三次), the weather (周天气), or a title after a
 * two-character name (周一鸣老师).
 */
export const AFTER_WEEKDAY = '(?![次回遍趟个气]|[\\u4e00-\\u9fff]?(?:老师|同学|先生|女士|律师|师傅|教授|阿姨|叔叔))';
/** A week word after a count or 上 is not a coming weekday (两周一次, 上周五). */
export const BEFORE_WEEK_WORD = '(?<![0-9一二两三四五六七八九十几上])';
/** A numbered place or thing is no day of the month (3号线, 5号楼, 5号电池, 3日游, 5日内). */
export const AFTER_DAY_OF_MONTH =
  '(?![内游后均制薪元线楼门位房床机车厅馆院台口座室桌柜箱窗码球鞋衣店铺站件包卡]|电池|会议室|教室)';
/** Before a bare day of the month: not part of a longer number, a label, 第 or a month. */
export const BEFORE_DAY_OF_MONTH = '(?<![0-9一二两三四五六七八九十A-Za-z#＃第月])';

/** Blank and 的 around what is left of a title once the date words are cut out. */
export const EDGE_FILLER = /^[的\s]+|[的\s]+$/g;
/** "Before" right after date words belongs to them (周五前提交); 前台 and the like do not. */
export const DEADLINE = /^(?:之前|以前|前)(?![台面往端辈任景列线夕期沿锋排卫方门])/;
