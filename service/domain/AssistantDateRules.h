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
// An hour, day or count: ASCII digits that do not continue a number, or Chinese numerals.
std::size_t numberAt(const Text &text, std::size_t pos);
// Minutes: digits, numerals with 半, or quarters (一刻 to 三刻).
std::size_t minuteAt(const Text &text, std::size_t pos);
// 点 (not 三点建议 or 一点点) or a colon after an hour.
std::size_t clockMarkAt(const Text &text, std::size_t pos);
// 十 is 10, 十二 12, 二十三 23; a run without 十 reads digit by digit (一二 is 12).
int numberValue(std::u32string_view token);
int minuteValue(std::u32string_view token);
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
    std::size_t consumed = 0;
    Text removeText; // cut from the title
    Text matchText;
    Text impliedPeriod; // for a later time without its own
    bool hasTime = false;
    // 25点, 2月30日, or a lunar date, which the assistant cannot place: the text then has no date.
    bool noDate = false;
};

Match wholeMatch(const Text &text, std::size_t begin, std::size_t end, std::int64_t atMs, bool hasTime = false);
Match noDateMatch(const Text &text, std::size_t begin, std::size_t end);

// A date rule reads the first place in the text where its words stand.
using Rule = std::optional<Match> (*)(const Text &, std::int64_t nowMs);

// Days named from today (AssistantDayRules.cpp).
std::optional<Match> today(const Text &text, std::int64_t nowMs);
std::optional<Match> comingDay(const Text &text, std::int64_t nowMs);
std::optional<Match> daysLater(const Text &text, std::int64_t nowMs);
std::optional<Match> weekday(const Text &text, std::int64_t nowMs);
std::optional<Match> hoursLater(const Text &text, std::int64_t nowMs);
std::optional<Match> repetition(const Text &text, std::int64_t nowMs);

// Days named by month (AssistantMonthRules.cpp).
std::optional<Match> monthDay(const Text &text, std::int64_t nowMs);
std::optional<Match> dayOfMonth(const Text &text, std::int64_t nowMs);
std::optional<Match> monthEnd(const Text &text, std::int64_t nowMs);
std::optional<Match> lunarDate(const Text &text, std::int64_t nowMs);
// The next `month`/`day` (month from 1) at 09:00 whose day is not over, or nothing when no year has it.
std::optional<std::int64_t> nextMonthDay(std::int64_t nowMs, int month, int day);
// Day `day` at 09:00 of the first month from `month` (from 0, may run past 11) that has it.
std::int64_t firstMonthWithDay(int year, int month, int day);
// The last day of `month` (from 0, may run past 11) at 09:00.
std::int64_t lastDayOfMonth(int year, int month);

} // namespace corvane::assistantdates
