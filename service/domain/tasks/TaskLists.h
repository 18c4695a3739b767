#pragma once

#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

namespace corvane::tasklists {

boost::json::array list(Env &env, const std::string &userId);
Result<boost::json::object> create(Env &env, const std::string &userId, const boost::json::object &body);
// Tasks of the list stay and lose their list.
Status remove(Env &env, const std::string &userId, const std::string &listId);

} // namespace corvane::tasklists
