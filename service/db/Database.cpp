#include "db/Database.h"

#include <sqlite3.h>

#include "db/DbError.h"

namespace corvane::db {

Database::Database(const std::string &path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError("cannot open database " + path + ": " + message);
    }
    sqlite3_busy_timeout(m_db, 5000);
    // NORMAL in WAL mode keeps every committed transaction across a process crash;
    // only a power loss can drop the last few commits.
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Database::~Database()
{
    for (auto &[sql, stmt] : m_cache) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(m_db);
}

Statement Database::prepare(std::string_view sql)
{
    const std::string key(sql);
    auto found = m_cache.find(key);
    if (found != m_cache.end() && sqlite3_stmt_busy(found->second) == 0) {
        return Statement(found->second, false);
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
        != SQLITE_OK) {
        throw DbError("prepare failed: " + std::string(sqlite3_errmsg(m_db)) + " in " + key);
    }
    if (found != m_cache.end()) {
        // The cached copy is in use by an enclosing loop; this one lives only as long as the caller's.
        return Statement(stmt, true);
    }
    m_cache.emplace(key, stmt);
    return Statement(stmt, false);
}

void Database::execScript(const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw DbError("exec failed: " + message);
    }
}

std::int64_t Database::changes() const
{
    return sqlite3_changes64(m_db);
}

} // namespace corvane::db
