#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

namespace corvane::db {
class Database;
}

// Who changed what in the administration, and when. Entries are only ever added.
namespace corvane::adminaudit {

struct Actor {
    std::optional<std::string> userId; // none for the service's command line
    std::string label; // the administrator's e-mail at the time, or "command line"
};

// An administrator calling the API.
Actor actorFor(db::Database &db, const std::string &userId);

// `detail` never carries a secret (API keys are recorded only as changed or not).
void record(db::Database &db, std::int64_t nowMs, const Actor &actor, const std::string &action,
    const std::string &targetType, const std::optional<std::string> &targetId, const boost::json::object &detail);

// Newest first: {list: [{id, actorId, actor, action, targetType, targetId, detail, createdAt}], total}.
boost::json::object page(db::Database &db, std::int64_t page, std::int64_t pageSize);

} // namespace corvane::adminaudit
