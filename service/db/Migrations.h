#pragma once

#include "db/Database.h"

namespace corvane::db {

// Applies every numbered migration above the database's version, each in its own transaction.
// Both engines have the same numbered steps. Returns the resulting schema version.
int migrate(Database &db);

// The version a fully migrated database has.
int schemaVersion();

} // namespace corvane::db
