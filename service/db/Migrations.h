#pragma once

#include "db/Database.h"

namespace corvane::db {

// Applies every numbered migration above the database's user_version, each in its own transaction.
// Returns the resulting schema version.
int migrate(Database &db);

} // namespace corvane::db
