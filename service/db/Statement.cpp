#include "db/Statement.h"

#include <sqlite3.h>

#include "db/DbError.h"

namespace corvane::db {

namespace {

void check(sqlite3_stmt *stmt, int rc)
{
    if (rc != SQLITE_OK) {
        throw DbError(std::string("bind failed: ") + sqlite3_errmsg(sqlite3_db_handle(stmt)));
    }
}

} // namespace

Statement::Statement(sqlite3_stmt *stmt, bool owned)
    : m_stmt(stmt)
    , m_owned(owned)
{ }

Statement::~Statement()
{
    if (m_stmt != nullptr && m_owned) {
        sqlite3_finalize(m_stmt);
    } else if (m_stmt != nullptr) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

Statement::Statement(Statement &&other) noexcept
    : m_stmt(other.m_stmt)
    , m_owned(other.m_owned)
{
    other.m_stmt = nullptr;
}

Statement &Statement::bind(int index, std::int64_t value)
{
    check(m_stmt, sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    check(m_stmt, sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, std::string_view value)
{
    check(m_stmt, sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind(int index, const std::optional<std::string> &value)
{
    return value ? bind(index, std::string_view(*value)) : bindNull(index);
}

Statement &Statement::bind(int index, const SqlValue &value)
{
    struct Binder {
        Statement &self;
        int index;
        void operator()(Null) const { self.bindNull(index); }
        void operator()(std::int64_t v) const { self.bind(index, v); }
        void operator()(double v) const { self.bind(index, v); }
        void operator()(const std::string &v) const { self.bind(index, std::string_view(v)); }
    };
    std::visit(Binder {*this, index}, value);
    return *this;
}

Statement &Statement::bindNull(int index)
{
    check(m_stmt, sqlite3_bind_null(m_stmt, index));
    return *this;
}

Statement &Statement::bindAll(const std::vector<SqlValue> &values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        bind(static_cast<int>(i + 1), values[i]);
    }
    return *this;
}

bool Statement::step()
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

void Statement::run()
{
    while (step()) { }
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::getInt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::getDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string Statement::getText(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(size));
}

std::string_view Statement::getView(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::getOptText(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return getText(column);
}

SqlValue Statement::getValue(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return getInt(column);
    case SQLITE_FLOAT:
        return getDouble(column);
    case SQLITE_NULL:
        return Null {};
    default:
        return getText(column);
    }
}

} // namespace corvane::db
