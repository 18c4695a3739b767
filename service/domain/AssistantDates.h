#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The built-in assistant's reading of Chinese date words, by the rules the app's capture parser
// uses (tests/date-cases.json holds the cases both run). Times are local to the service's zone.
namespace corvane::assistantdates {

struct DateReading {
    std::int64_t atMs = 0;
    std::string title; // the text without the date words, trimmed
    bool hasTime = false; // a time of day was named (an hour, 下午, 今晚, "2小时后")
    bool deadline = false; // 前, 之前 or 以前 followed the date words ("周五前提交")
};

// Today/tomorrow/后天 with a part of the day or a time, "N天后", weekdays (下周X), "M月D日", "5号",
// "月底", "N小时后", the first day of a repetition (每周三), and a time of day alone (today, or
// tomorrow once it has passed); a time written after the date applies to it. Nothing when the
// text names no date, one that cannot exist (25点, 2月30日), or a lunar date, which only the app's
// lunar calendar can place.
std::optional<DateReading> readDate(const std::string &text, std::int64_t nowMs);

// The local day of `baseMs` shifted by whole days, at a time of day; overflows roll over.
std::int64_t localAt(std::int64_t baseMs, int addDays, int hour, int minute);

} // namespace corvane::assistantdates
