#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/Engine.h"
#include "db/Statement.h"

namespace corvane::db {

// Where the data lives: a SQLite file (a path, or "sqlite:PATH"; ":memory:" for tests) or a
// PostgreSQL database ("postgresql://…", a libpq connection URI).
struct DatabaseTarget {
    EngineKind kind = EngineKind::Sqlite;
    std::string location;

    static DatabaseTarget parse(const std::string &text);
};

// One connection to either engine. Every query goes through prepare(); statements are cached
// per SQL text, and SQL is written once with "?" placeholders for both engines, so callers
// never build SQL from input.
class Database {
public:
    explicit Database(const std::string &target);
    explicit Database(const DatabaseTarget &target);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    EngineKind engine() const { return m_kind; }
    bool isPostgres() const { return m_kind == EngineKind::Postgres; }
    const Capabilities &capabilities() const { return m_capabilities; }

    // Holds `name` until the transaction ends; another connection asking for it waits. Where
    // the engine has no named locks the writing transaction already holds the whole database.
    void lockName(std::string_view name);
    // " FOR UPDATE" where the engine locks rows, else nothing: appended to a SELECT.
    std::string_view forUpdate() const { return m_capabilities.rowLocks ? " FOR UPDATE" : ""; }

    Statement prepare(std::string_view sql);
    // For fixed multi-statement scripts (migrations, settings) only.
    void execScript(const std::string &sql);
    std::int64_t changes() const;

    // Used by Transaction: the outermost level begins and commits, inner levels are savepoints.
    void begin();
    void commit();
    void rollback();
    int transactionDepth() const { return m_depth; }

private:
    void reopenIfBroken();
    // Begins, commits or rolls back a level.
    void control(const std::string &sql);

    EngineKind m_kind;
    std::unique_ptr<Connection> m_connection;
    Capabilities m_capabilities;
    std::unordered_map<std::string, std::unique_ptr<StatementImpl>> m_cache;
    int m_depth = 0;
};

} // namespace corvane::db
