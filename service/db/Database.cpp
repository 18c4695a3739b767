#include "db/Database.h"

#include "db/DbError.h"

namespace corvane::db {

DatabaseTarget DatabaseTarget::parse(const std::string &text)
{
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
        return {EngineKind::Postgres, text};
    }
    std::string path = text;
    if (path.rfind("sqlite:", 0) == 0) {
        path.erase(0, 7);
        if (path.rfind("//", 0) == 0) {
            path.erase(0, 2);
        }
    }
    if (path.empty()) {
        throw DbError("no database given: expected a SQLite path, sqlite:PATH or postgresql://…");
    }
    return {EngineKind::Sqlite, path};
}

Database::Database(const std::string &target)
    : Database(DatabaseTarget::parse(target))
{ }

Database::Database(const DatabaseTarget &target)
    : m_kind(target.kind)
    , m_connection(target.kind == EngineKind::Postgres ? openPostgres(target.location) : openSqlite(target.location))
    , m_capabilities(capabilitiesOf(target.kind))
{ }

Capabilities capabilitiesOf(EngineKind kind)
{
    if (kind == EngineKind::Postgres) {
        return {.namedLocks = true, .rowLocks = true, .filesInDatabase = true, .sharedByInstances = true};
    }
    return {};
}

void Database::lockName(std::string_view name)
{
    if (m_capabilities.namedLocks) {
        prepare("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))").bind(1, name).run();
    }
}

Database::~Database()
{
    // Statements go before the connection they belong to.
    m_cache.clear();
    m_connection.reset();
}

void Database::reopenIfBroken()
{
    if (m_depth == 0 && m_connection->broken()) {
        // Outside a transaction nothing is lost by starting over on a new connection.
        m_cache.clear();
        m_connection->reopen();
    }
}

Statement Database::prepare(std::string_view sql)
{
    reopenIfBroken();
    std::string key(sql);
    auto found = m_cache.find(key);
    if (found != m_cache.end() && !found->second->busy()) {
        return Statement(found->second.get(), nullptr);
    }
    auto stmt = m_connection->prepare(key);
    if (found != m_cache.end()) {
        // The cached copy is in use by an enclosing loop; this one lives only as long as the caller's.
        return Statement(nullptr, std::move(stmt));
    }
    auto *raw = stmt.get();
    m_cache.emplace(std::move(key), std::move(stmt));
    return Statement(raw, nullptr);
}

void Database::execScript(const std::string &sql)
{
    reopenIfBroken();
    m_connection->execScript(sql);
}

std::int64_t Database::changes() const
{
    return m_connection->changes();
}

void Database::begin()
{
    if (m_depth == 0) {
        // On SQLite every transaction writes, and takes the write lock at once: one that read
        // first and then asked for it could be refused at once (a snapshot another connection
        // has since written past) instead of waiting its turn.
        control(m_kind == EngineKind::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    } else {
        control("SAVEPOINT sp" + std::to_string(m_depth));
    }
    ++m_depth;
}

void Database::commit()
{
    --m_depth;
    try {
        if (m_depth == 0) {
            control("COMMIT");
        } else {
            control("RELEASE SAVEPOINT sp" + std::to_string(m_depth));
        }
    } catch (...) {
        // A failed COMMIT has already ended the transaction on PostgreSQL; anything else is
        // undone here, so the caller's error leaves no half-open transaction behind.
        if (m_kind == EngineKind::Sqlite || m_depth > 0) {
            ++m_depth;
            try {
                rollback();
            } catch (...) { }
        }
        throw;
    }
}

void Database::rollback()
{
    --m_depth;
    if (m_depth == 0) {
        control("ROLLBACK");
    } else {
        control("ROLLBACK TO SAVEPOINT sp" + std::to_string(m_depth));
        control("RELEASE SAVEPOINT sp" + std::to_string(m_depth));
    }
}

void Database::control(const std::string &sql)
{
    if (m_kind == EngineKind::Sqlite) {
        // Kept prepared: these run around every write.
        prepare(sql).run();
    } else {
        execScript(sql);
    }
}

} // namespace corvane::db
