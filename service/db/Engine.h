#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::db {

enum class EngineKind { Sqlite, Postgres };

// What an engine does beyond the SQL both speak. Callers ask for the capability, not the engine.
struct Capabilities {
    // Named locks held until the transaction ends, which other connections wait for. Without
    // them a writing transaction already holds the whole database.
    bool namedLocks = false;
    // SELECT … FOR UPDATE and its kin.
    bool rowLocks = false;
    // Files of users (avatars) kept in the database, where every instance reads them; else in
    // the uploads folder beside it.
    bool filesInDatabase = false;
    // Instances on other machines may share the data: answers kept in memory are checked against
    // a version kept with the account.
    bool sharedByInstances = false;
};

// One prepared statement of an engine. Statement forwards to it; the connection keeps it
// cached per SQL text between uses.
class StatementImpl {
public:
    virtual ~StatementImpl() = default;

    virtual void bindInt(int index, std::int64_t value) = 0;
    virtual void bindDouble(int index, double value) = 0;
    virtual void bindText(int index, std::string_view value) = 0;
    virtual void bindNull(int index) = 0;

    // Runs the statement on the first call; then advances. False when there are no more rows.
    virtual bool step() = 0;
    // Ready for the next use: bindings and rows dropped.
    virtual void reset() = 0;
    // Between its first step() and reset().
    virtual bool busy() const = 0;

    virtual bool isNull(int column) const = 0;
    virtual std::int64_t getInt(int column) const = 0;
    virtual double getDouble(int column) const = 0;
    virtual std::string_view getView(int column) const = 0;
    enum class ColumnType { Null, Integer, Real, Text };
    virtual ColumnType columnType(int column) const = 0;
};

// One open connection of an engine.
class Connection {
public:
    virtual ~Connection() = default;
    virtual EngineKind kind() const = 0;
    virtual std::unique_ptr<StatementImpl> prepare(const std::string &sql) = 0;
    // Fixed multi-statement scripts only (migrations, settings).
    virtual void execScript(const std::string &sql) = 0;
    // Rows the last finished INSERT, UPDATE or DELETE touched.
    virtual std::int64_t changes() const = 0;
    // The connection was lost (server restarted, network cut); reopen before the next use.
    virtual bool broken() const = 0;
    virtual void reopen() = 0;
};

Capabilities capabilitiesOf(EngineKind kind);

std::unique_ptr<Connection> openSqlite(const std::string &path);
std::unique_ptr<Connection> openPostgres(const std::string &url);

// "?" and "?N" placeholders written as PostgreSQL's "$N"; quoted text is left alone.
std::string toPostgresPlaceholders(std::string_view sql);

} // namespace corvane::db
