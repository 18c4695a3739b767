/*
 * Forwards the public statement calls to an engine's StatementImpl and settles what becomes of
 * that object when the wrapper goes away. Binds return the statement so that they chain; step() or
 * run() then executes it, and the getters read the current row. A cached implementation is reset
 * at the end, ready for its next user, while an owned one is destroyed.
 */
#include "db/Statement.h"

#include "db/Engine.h"

namespace corvane::db {

// m_stmt is declared before m_owned, so owned.get() is read before the move empties `owned`.
Statement::Statement(StatementImpl *cached, std::unique_ptr<StatementImpl> owned)
    : m_stmt(owned ? owned.get() : cached)
    , m_owned(std::move(owned))
{ }

Statement::~Statement()
{
    if (m_stmt != nullptr && !m_owned) {
        m_stmt->reset();
    }
}

Statement::Statement(Statement &&other) noexcept
    : m_stmt(other.m_stmt)
    , m_owned(std::move(other.m_owned))
{
    // Otherwise the moved-from object's destructor would reset a cached statement that the new one
    // is still using.
    other.m_stmt = nullptr;
}

Statement &Statement::bind(int index, std::int64_t value)
{
    m_stmt->bindInt(index, value);
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    m_stmt->bindDouble(index, value);
    return *this;
}

Statement &Statement::bind(int index, std::string_view value)
{
    m_stmt->bindText(index, value);
    return *this;
}

Statement &Statement::bind(int index, const std::optional<std::string> &value)
{
    // An empty optional becomes SQL NULL, not an empty string.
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
    // Picks the typed bind by the alternative held: an int64 goes to bindInt, Null to bindNull.
    std::visit(Binder {*this, index}, value);
    return *this;
}

Statement &Statement::bindNull(int index)
{
    m_stmt->bindNull(index);
    return *this;
}

Statement &Statement::bindAll(const std::vector<SqlValue> &values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Parameters count from 1, so values[0] binds to parameter 1 and values[2] to 3.
        bind(static_cast<int>(i + 1), values[i]);
    }
    return *this;
}

bool Statement::step()
{
    return m_stmt->step();
}

void Statement::run()
{
    // Steps to the end, dropping rows, since a statement left on a row would still be running.
    while (step()) { }
}

bool Statement::isNull(int column) const
{
    return m_stmt->isNull(column);
}

std::int64_t Statement::getInt(int column) const
{
    return m_stmt->getInt(column);
}

double Statement::getDouble(int column) const
{
    return m_stmt->getDouble(column);
}

std::string Statement::getText(int column) const
{
    return std::string(m_stmt->getView(column));
}

std::string_view Statement::getView(int column) const
{
    return m_stmt->getView(column);
}

std::optional<std::string> Statement::getOptText(int column) const
{
    // getText returns a plain string, which cannot express NULL, so that is checked first.
    if (isNull(column)) {
        return std::nullopt;
    }
    return getText(column);
}

SqlValue Statement::getValue(int column) const
{
    switch (m_stmt->columnType(column)) {
    case StatementImpl::ColumnType::Integer:
        return getInt(column);
    case StatementImpl::ColumnType::Real:
        return getDouble(column);
    case StatementImpl::ColumnType::Null:
        return Null {};
    case StatementImpl::ColumnType::Text:
        break;
    }
    return getText(column);
}

} // namespace corvane::db
