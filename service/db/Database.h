#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::db {

// One SQLite connection. Every query goes through prepare(); statements are cached
// per SQL text, so callers never build SQL from input.
class Database {
public:
    // Opens (creating when missing) the database at `path`, or an in-memory one for ":memory:".
    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    Statement prepare(std::string_view sql);
    // For fixed multi-statement scripts (migrations, pragmas) only.
    void execScript(const std::string &sql);
    std::int64_t changes() const;

private:
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> m_cache;
};

} // namespace corvane::db
