#pragma once

#include <cstdint>
#include <string>

#include <boost/json/object.hpp>

// The built-in assistant's reading of Chinese task texts: no outside service, deterministic
// for a given text and moment. Times are local to the service's time zone.
namespace corvane::assistantrules {

// A task draft: `title`, optional `description`, `startDate`/`dueDate`/`duration`, `allDay`,
// `importance`, `tags`, and a `followUpQuestion` when no time was given. Dates are read by
// assistantdates::readDate.
boost::json::object draftFrom(const std::string &text, std::int64_t nowMs);

// The task named by a breakdown request ("帮我拆解“准备Q2汇报PPT”这个任务" gives "准备Q2汇报PPT").
std::string breakdownSubject(const std::string &text);
// A breakdown result without parent id: `parentTask` {title}, a few `subtasks` with
// `duration` and `importance`, and a `followUpQuestion`.
boost::json::object breakdownFrom(const std::string &text);

} // namespace corvane::assistantrules
