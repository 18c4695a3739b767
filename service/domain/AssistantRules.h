#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

// The built-in assistant's reading of Chinese task texts: no outside service, deterministic
// for a given text and moment. Times are local to the service's time zone.
namespace corvane::assistantrules {

struct DateReading {
    std::int64_t atMs = 0;
    std::string title; // the text without the date words, trimmed
};

// The app's date rules (today/tomorrow with a time, "N天后", weekdays, "M月D日", "N小时后", a
// time of day after the date); nothing when the text names no date.
std::optional<DateReading> readDate(const std::string &text, std::int64_t nowMs);

// A task draft: `title`, optional `description`, `startDate`/`dueDate`/`duration`, `allDay`,
// `importance`, `tags`, and a `followUpQuestion` when no time was given.
boost::json::object draftFrom(const std::string &text, std::int64_t nowMs);

// The task named by a breakdown request ("帮我拆解“准备Q2汇报PPT”这个任务" gives "准备Q2汇报PPT").
std::string breakdownSubject(const std::string &text);
// A breakdown result without parent id: `parentTask` {title}, a few `subtasks` with
// `duration` and `importance`, and a `followUpQuestion`.
boost::json::object breakdownFrom(const std::string &text);

} // namespace corvane::assistantrules
