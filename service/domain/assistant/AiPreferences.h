#pragma once

#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// The user's energy profile for day plans: a preset key and the energy slots.
namespace corvane::aipreferences {

// The stored `chronotype` and `energySlots`, or null when the user never saved any.
boost::json::value get(Env &env, const std::string &userId);
Status put(Env &env, const std::string &userId, const boost::json::object &body);

} // namespace corvane::aipreferences
