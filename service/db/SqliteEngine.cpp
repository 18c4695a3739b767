/*
 * Implements the statement and connection interfaces on SQLite's C API, turning failed binds,
 * steps, prepares and scripts into DbError. openSqlite is the way in: the connection opens and
 * configures the database, and prepare then hands out statement objects that own their compiled
 * handle. A caller binds parameters (numbered from 1), steps through the rows, reads columns
 * (numbered from 0) and resets the statement before binding it again.
 */
#include <sqlite3.h>

#include "db/DbError.h"
#include "db/Engine.h"

namespace corvane::db {

namespace {

class SqliteStatement : public StatementImpl {
public:
    explicit SqliteStatement(sqlite3_stmt *stmt)
        : m_stmt(stmt)
    { }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    void bindInt(int index, std::int64_t value) override { check(sqlite3_bind_int64(m_stmt, index, value)); }
    void bindDouble(int index, double value) override { check(sqlite3_bind_double(m_stmt, index, value)); }
    void bindText(int index, std::string_view value) override
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not
        // outlive it.
        check(sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bindNull(int index) override { check(sqlite3_bind_null(m_stmt, index)); }

    bool step() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw DbError(std::string("step failed: ") + sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
    }
    void reset() override
    {
        sqlite3_reset(m_stmt);
        // A reset alone keeps the bound values; without this, a parameter left unbound on the next
        // use would carry the previous one.
        sqlite3_clear_bindings(m_stmt);
    }
    // True from a step that returned a row until the statement finishes or is reset.
    bool busy() const override { return sqlite3_stmt_busy(m_stmt) != 0; }

    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::int64_t getInt(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    double getDouble(int column) const override { return sqlite3_column_double(m_stmt, column); }
    std::string_view getView(int column) const override
    {
        // Text first, then size: reading the text may convert the value to UTF-8, and the byte
        // count has to be that of the converted form.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        const int size = sqlite3_column_bytes(m_stmt, column);
        return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(size));
    }
    ColumnType columnType(int column) const override
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return ColumnType::Integer;
        case SQLITE_FLOAT:
            return ColumnType::Real;
        case SQLITE_NULL:
            return ColumnType::Null;
        // Blobs land here too and are read as text.
        default:
            return ColumnType::Text;
        }
    }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK) {
            throw DbError(std::string("bind failed: ") + sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
        }
    }

    sqlite3_stmt *m_stmt;
};

class SqliteConnection : public Connection {
public:
    explicit SqliteConnection(const std::string &path)
    {
        // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use it at
        // the same time.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and has to be
            // closed; the text is copied out before that.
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
    // Statements must be gone by now: sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    ~SqliteConnection() override { sqlite3_close(m_db); }

    EngineKind kind() const override { return EngineKind::Sqlite; }

    std::unique_ptr<StatementImpl> prepare(const std::string &sql) override
    {
        sqlite3_stmt *stmt = nullptr;
        // Compiles only the first statement in `sql`; several at once go through execScript.
        if (sqlite3_prepare_v3(
                m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
            != SQLITE_OK) {
            throw DbError("prepare failed: " + std::string(sqlite3_errmsg(m_db)) + " in " + sql);
        }
        return std::make_unique<SqliteStatement>(stmt);
    }

    void execScript(const std::string &sql) override
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocated this text, so it is copied and freed before the throw.
            std::string message = error != nullptr ? error : "unknown error";
            sqlite3_free(error);
            throw DbError("exec failed: " + message);
        }
    }

    std::int64_t changes() const override { return sqlite3_changes64(m_db); }
    bool broken() const override { return false; }
    void reopen() override { }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

std::unique_ptr<Connection> openSqlite(const std::string &path)
{
    return std::make_unique<SqliteConnection>(path);
}

} // namespace corvane::db
