import { atTime, startOfDay, type RuleMatch } from './match';
import { DEADLINE_HOUR } from './numbers';
import { maskPast, readDate, type Reading, type ReadingOrImpossible } from './reading';
import { matchDateRules } from './rules';
import { matchTime } from './timeOnly';
import { RANGE_SEPARATOR } from './tokens';

// Ranges: A到B, A至B, A-B, A~B, A—B, where A ends in date or time words right before the mark and B
// begins with them right after it (明天上午9点到11点, 9:30-10:00, 3月8日到3月10日, 下周一至周三,
// 今晚10点到后天晚上10点). B takes A's day and part of the day when it names none; a day it names
// counts from A's (下周一至周三 is the Wednesday after that Monday); a last day named without a time
// ends at 18:00. B before A is no range, except a time with its own part of the day, which is the
// next day's (晚上11点到凌晨2点). Counts such as 3到5天, 第3到5章 or 3-5个工作日 are no ranges.

const RANGE_MARK = /[到至—\-~～－ー–]/;

interface End {
  date: Date;
  /** Length of B's words at the start of the text after the mark. */
  length: number;
}

/** A day at the very start of the text; a repetition or a deadline is no end of a range. */
function leadingDay(text: string, now: Date): RuleMatch | null {
  const rule = matchDateRules(text, now, { bareToday: true });
  return rule && rule.index === 0 && !rule.deadline && !rule.matchText.startsWith('每') ? rule : null;
}

/** B at the very start of `text`, read against A; null when no date or time begins there. */
function readEnd(typed: string, now: Date, start: Reading): End | 'impossible' | null {
  const text = maskPast(typed);
  let rule = leadingDay(text, now);
  if (rule?.nextOccurrence) rule = leadingDay(text, startOfDay(start.date));
  if (rule?.impossible) return 'impossible';

  const dayLength = rule?.removeText.length ?? 0;
  const timeAt = dayLength + (/^\s*/.exec(text.slice(dayLength))?.[0].length ?? 0);
  const day = rule ? (rule.day ?? startOfDay(rule.date)) : start.day;
  let time = matchTime(text, day, rule ? rule.impliedPeriod : start.period, timeAt);
  if (time?.impossible) return 'impossible';
  if (!rule && !time) return null;

  let date: Date;
  if (time) date = time.date;
  else if (rule?.hasTime) date = rule.date;
  else date = atTime(day, DEADLINE_HOUR, 0);
  // A time with its own part of the day that falls before the start is the next day's.
  if (!rule && time?.ownPeriod && date <= start.date) {
    time = matchTime(text, atTime(start.day, 0, 0, 1), undefined, timeAt);
    if (time) date = time.date;
  }
  if (date <= start.date) return null;
  // Counted on into another year only to an earlier month (12月30日到1月2日); 3月10日到3月8日 is no
  // year-long range.
  const laterYear = date.getFullYear() > start.date.getFullYear();
  if (rule?.nextOccurrence && laterYear && date.getMonth() >= start.date.getMonth()) return null;
  const length = time ? time.index + time.consumed : dayLength;
  return { date, length };
}

/** The first range in the text, read as its start with a due time; null when there is none. */
export function readRange(text: string, now: Date, baseDate?: Date): ReadingOrImpossible | null {
  // Most lines have no mark at all; this is cheaper than starting the search below.
  if (!RANGE_MARK.test(text)) return null;
  for (const mark of text.matchAll(RANGE_SEPARATOR)) {
    const before = text.slice(0, mark.index);
    const after = text.slice(mark.index + mark[0].length);
    if (!before || !after) continue;
    const start = readDate(before, now, baseDate, true);
    if (start === 'impossible' || !start || start.deadline || start.end !== before.length) continue;
    const end = readEnd(after, now, start);
    if (end === 'impossible') return end;
    if (!end) continue;
    // 从 before the start belongs to the range (从今早八点至下午11点).
    const title = start.title.replace(/从\s*$/, '') + after.slice(end.length);
    return { ...start, due: end.date, title, end: mark.index + mark[0].length + end.length };
  }
  return null;
}
