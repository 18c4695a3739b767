#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/SqlValue.h"

namespace corvane::db {

class StatementImpl;

// A prepared statement borrowed from the connection's cache; resets itself when dropped.
class Statement {
public:
    // Either a cached statement (reset when dropped) or an `owned` one (destroyed).
    Statement(StatementImpl *cached, std::unique_ptr<StatementImpl> owned);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &operator=(Statement &&) = delete;

    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement &bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement &bind(int index, double value);
    Statement &bind(int index, std::string_view value);
    Statement &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, const std::optional<std::string> &value);
    Statement &bind(int index, const SqlValue &value);
    Statement &bindNull(int index);
    Statement &bindAll(const std::vector<SqlValue> &values);

    // Advances to the next row; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    std::int64_t getInt(int column) const;
    double getDouble(int column) const;
    std::string getText(int column) const;
    // Valid until the next step() or reset.
    std::string_view getView(int column) const;
    std::optional<std::string> getOptText(int column) const;
    SqlValue getValue(int column) const;

private:
    StatementImpl *m_stmt;
    std::unique_ptr<StatementImpl> m_owned;
};

} // namespace corvane::db
