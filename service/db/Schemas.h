#pragma once

#include <span>

namespace corvane::db {

// PostgreSQL's migration steps, numbered like SQLite's (step N is element N-1).
std::span<const char *const> postgresMigrations();

} // namespace corvane::db
