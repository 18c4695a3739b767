#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "domain/kernel/Env.h"

// The built-in day plan: the user's open tasks scored by importance and urgency, sorted into
// the energy levels L4, L3 and L2, with due times inside the user's slots of each level today.
namespace corvane::assistantschedule {

struct OpenTask {
    std::string id;
    std::string title;
    std::string importance; // high, medium or low
    std::optional<std::int64_t> dueMs;
    std::optional<std::int64_t> duration; // minutes
    std::optional<std::int64_t> startMs;
};

// The slots of the "intermediate" profile, used until the user saves one.
boost::json::array defaultSlots();

// `mapped` {"L4", "L3", "L2"} of items {id, title, score, duration?, suggestedDueDate?} and
// `suggestions` [{suggestion}]. Slot times are local to the service's time zone.
boost::json::object planDay(const std::vector<OpenTask> &tasks, const boost::json::array &slots, std::int64_t nowMs);

// The live, unfinished tasks of the user in board order, and the plan from the stored profile.
std::vector<OpenTask> openTasks(Env &env, const std::string &userId);
boost::json::object planFor(Env &env, const std::string &userId);

} // namespace corvane::assistantschedule
