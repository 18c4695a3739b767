#pragma once

#include <cstdint>
#include <string>

namespace corvane::db {
class Database;
}

// Administrators are made only from the service's command line, by the operator of the
// machine: no account is an administrator from the start and no API call makes one.
namespace corvane::adminroles {

inline constexpr const char *kRoleAdmin = "ADMIN";

enum class Outcome { Changed, Unchanged, NoSuchAccount };

// Grants (or, with grant false, revokes) the role of the account with this e-mail address;
// a revoked administrator becomes an ordinary account. Audited as done from the command line.
Outcome setAdmin(db::Database &db, std::int64_t nowMs, const std::string &email, bool grant);

} // namespace corvane::adminroles
