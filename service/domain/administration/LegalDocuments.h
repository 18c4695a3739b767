#pragma once

#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "domain/administration/AdminAudit.h"
#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// Versions of the privacy policy ("privacy") and the user agreement ("terms"); at most one
// version of each type is in force and is what the public pages show.
namespace corvane::legal {

// Every version, newest first: {id, type, version, content, isActive, createdAt}.
boost::json::array list(Env &env);
// `type`, `version` (1-20 characters, unique per type) and `content` (plain text); stored
// not in force.
Result<boost::json::object> create(Env &env, const adminaudit::Actor &actor, const boost::json::object &body);
// `isActive` true puts this version in force in place of its type's current one; false takes
// it out of force.
Result<boost::json::object> setActive(
    Env &env, const adminaudit::Actor &actor, const std::string &id, const boost::json::object &body);
Status remove(Env &env, const adminaudit::Actor &actor, const std::string &id);

// The version in force of "privacy" or "terms"; nothing when none is.
std::optional<boost::json::object> active(Env &env, const std::string &type);

} // namespace corvane::legal
