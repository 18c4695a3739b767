// Regular-expression pieces shared by the rules. Capturing groups are listed where used.

/** Hour or count: 1–2 ASCII digits or a run of Chinese numerals (零 excluded). */
export const NUMBER = '([0-9]{1,2}|[一二两三四五六七八九十]+)';
/** Minutes: like NUMBER plus 半, or a count of quarters such as 一刻 or 三刻. */
export const MINUTE = '([一二两三]刻|[0-9]{1,2}|[一二两三四五六七八九十半]+)';
export const PERIOD = '(上午|下午|晚上|凌晨|早晨|清晨)';
export const HOUR_MARK = '[点:：]';
/** Monday … Sunday; 日 and 天 are not accepted. */
export const WEEKDAY = '([一二三四五六七1-7])';
export const WEEK_WORD = '(?:周|星期|礼拜)';

/** Blank and 的 around what is left of a title once the date words are cut out. */
export const EDGE_FILLER = /^[的\s]+|[的\s]+$/g;
