#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The built-in assistant's reading of Chinese date words, by the rules the app's capture parser
// uses (tests/date-cases.json holds the cases both run). Times are local to the service's zone.
namespace corvane::assistantdates {

struct DateReading {
    std::int64_t atMs = 0; // the start; for a deadline, the due time
    std::string title; // the text without the date words, trimmed
    bool hasTime = false; // a time of day was named (an hour, 下午, 今晚, "2小时后"); always for a deadline
    // The words set a deadline: 前, 之前 or 以前 after them ("周五前提交"), or "3天内", "本周内".
    bool deadline = false;
    // The due time the words name: the end of a range ("9点到11点"), or a deadline's.
    std::optional<std::int64_t> endMs;
};

// Today/tomorrow/后天 with a part of the day or a time, weekdays (下周X), "M月D日", "5号", "月底",
// dates with their year ("2027年3月5日", "2027-03-05", "3/5 下午"), spans ("N天后", "两周后",
// "半小时后"), the first day of a repetition (每周三), and a time of day alone (today, or tomorrow
// once it has passed); a time written after the date applies to it. A range ("明天9点到11点")
// gives its end, a deadline ("周五前", "一周内") its due time: 18:00 of a day named without a time
// (23:59 once that has passed), the time named, or the span from now. Nothing when the text names
// no date, one that cannot exist (25点, 2月30日), a year gone, days gone (昨晚8点), or a lunar
// date, which only the app's lunar calendar can place.
std::optional<DateReading> readDate(const std::string &text, std::int64_t nowMs);

// The local day of `baseMs` shifted by whole days, at a time of day; overflows roll over.
std::int64_t localAt(std::int64_t baseMs, int addDays, int hour, int minute);

} // namespace corvane::assistantdates
