#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// The pieces of the assistant's date reader (AssistantDates.h): the words and numbers of a date,
// and the date rules. Only the reader's own files include this.
namespace corvane::assistantdates {

using Text = std::u32string;
using Words = std::initializer_list<std::u32string_view>;

inline constexpr int kDefaultHour = 9;
// A deadline named by a day without a time (周五前, 3天内, 月底前) is due at 18:00 of that day, the
// end of a working day; so is the end of a range whose last day names no time.
inline constexpr int kDeadlineHour = 18;
inline constexpr std::int64_t kMinuteMs = 60'000;
inline constexpr std::int64_t kHourMs = 60 * kMinuteMs;

// Words and numbers (AssistantDateWords.cpp).

bool isIn(std::u32string_view set, char32_t c);
bool isDigit(char32_t c);
bool isNumeral(char32_t c);
// The character at `pos`, or U+0000 past the end.
char32_t at(const Text &text, std::size_t pos);
// Length of the first of `words` found at `pos`, 0 when none.
std::size_t wordAt(const Text &text, std::size_t pos, Words words);
std::size_t blanksAt(const Text &text, std::size_t pos);
bool isLatin(char32_t c);
// An hour, day or count: ASCII digits that do not continue a number, or Chinese numerals.
std::size_t numberAt(const Text &text, std::size_t pos);
// Minutes: digits, numerals, 半 alone (三点半五十九秒 is half past), or quarters (一刻 to 三刻).
std::size_t minuteAt(const Text &text, std::size_t pos);
// Seconds after minutes in digits (":00"): read and dropped, tasks keep whole minutes.
std::size_t secondsAt(const Text &text, std::size_t pos);
// 点 (not 三点建议 or 一点点), 时 (not 一时冲动 or 三时间) or a colon after the hour that begins at
// `hour` and ends at `pos`.
std::size_t clockMarkAt(const Text &text, std::size_t hour, std::size_t pos);
// am or pm in Latin letters, in any case, with or without dots (3pm, PM3:00, 9 a.m.).
std::size_t meridiemAt(const Text &text, std::size_t pos);
// A part of the day at `pos` (上午, 早上, 夜里 …), or am/pm.
std::size_t periodAt(const Text &text, std::size_t pos);
// A part of the day that names a time alone (中午吃饭, 周五下午开会); not 下午茶, 晚上好, nor one
// before an hour it leaves without its mark (下午3开会).
std::size_t dayPartAt(const Text &text, std::size_t pos);
// 十 is 10, 十二 12, 二十三 23; a run without 十 reads digit by digit (一二 is 12).
int numberValue(std::u32string_view token);
int minuteValue(std::u32string_view token);
// The part of the day a word names: 早上 is 早晨, 夜里 and 夜晚 晚上, am 凌晨 (12am is midnight),
// pm 下午.
Text canonicalPeriod(std::u32string_view word);
// The 24-hour clock hour for an hour said with a part of the day; 24 is the midnight that ends it.
int adjustHour(int hour, std::u32string_view period);
// The hour a part of the day means without one: 下午 is mid-afternoon, 半夜 midnight.
int periodDefaultHour(std::u32string_view period);
// Up to 24 o'clock (24 only on the hour) and minutes below 60.
bool isClockTime(int hour, int minute);

std::tm localParts(std::int64_t ms);
// Local fields to milliseconds; out-of-range fields roll over.
std::int64_t localMs(std::tm parts);
// `month` counts from 1.
int daysInMonth(int year, int month);
// 1 Monday … 7 Sunday.
int isoWeekday(std::int64_t ms);

// One rule's reading of a text.
struct Match {
    std::int64_t atMs = 0;
    std::optional<std::int64_t> dayMs; // the day named, when the clock may have rolled `atMs` past it
    std::size_t begin = 0; // where the match, and `removeText`, begin
    std::size_t consumed = 0;
    Text removeText; // cut from the title
    Text matchText;
    Text impliedPeriod; // for a later time without its own
    Text period; // the part of the day the time was read with, for the end of a range without its own
    bool ownPeriod = false; // the time says its own part of the day (晚上11点, 3pm)
    bool hasTime = false;
    bool deadline = false; // "3天内": `atMs` is the due time, and there is no start
    // The next day of its kind from now (周三, 5号, 3月8日): the end of a range counts it from the
    // range's first day instead.
    bool nextOccurrence = false;
    // 25点, 2月30日, a year gone, or a lunar date, which the assistant cannot place: the text then
    // has no date.
    bool noDate = false;
};

Match wholeMatch(const Text &text, std::size_t begin, std::size_t end, std::int64_t atMs, bool hasTime = false);
Match noDateMatch(const Text &text, std::size_t begin, std::size_t end);

// A date rule reads the first place in the text where its words stand.
using Rule = std::optional<Match> (*)(const Text &, std::int64_t nowMs);

// Days named from today (AssistantDayRules.cpp). With `bareToday`, 今天 alone names today (one end
// of a range).
std::optional<Match> today(const Text &text, std::int64_t nowMs, bool bareToday);
std::optional<Match> comingDay(const Text &text, std::int64_t nowMs);
std::optional<Match> weekday(const Text &text, std::int64_t nowMs);
std::optional<Match> repetition(const Text &text, std::int64_t nowMs);
// Spans from now: "3天后", "两周后", "半小时后" (later) and "3天内", "本周内" (a deadline).
std::optional<Match> later(const Text &text, std::int64_t nowMs);
std::optional<Match> within(const Text &text, std::int64_t nowMs);
// 18:00 of the day of `dayMs`, or its last minute once 18:00 has passed.
std::int64_t deadlineOn(std::int64_t dayMs, std::int64_t nowMs);

// Days named by month (AssistantMonthRules.cpp).
std::optional<Match> monthDay(const Text &text, std::int64_t nowMs);
std::optional<Match> dayOfMonth(const Text &text, std::int64_t nowMs);
std::optional<Match> monthEnd(const Text &text, std::int64_t nowMs);
std::optional<Match> lunarDate(const Text &text, std::int64_t nowMs);
// Dates with their year: 2027年3月5日, 二〇二八年五月一日, 明年3月5日, 2027-03-05, 2027/3/5; and
// 3/5 or 3.5 before a weekday, a part of the day or a clock time.
std::optional<Match> yearDate(const Text &text, std::int64_t nowMs);
std::optional<Match> numericDate(const Text &text, std::int64_t nowMs);
std::optional<Match> shortNumericDate(const Text &text, std::int64_t nowMs);
// The next `month`/`day` (month from 1) at 09:00 whose day is not over, or nothing when no year has it.
std::optional<std::int64_t> nextMonthDay(std::int64_t nowMs, int month, int day);
// Day `day` at 09:00 of the first month from `month` (from 0, may run past 11) that has it.
std::int64_t firstMonthWithDay(int year, int month, int day);
// The last day of `month` (from 0, may run past 11) at 09:00.
std::int64_t lastDayOfMonth(int year, int month);

} // namespace corvane::assistantdates
