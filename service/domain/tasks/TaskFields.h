#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "db/SqlValue.h"
#include "domain/kernel/Result.h"

namespace corvane::db {
class Statement;
}

// The task record's fields, their columns and their rules, declared once; reading rows,
// validating bodies and building updates all walk this table.
namespace corvane::taskfields {

enum class Kind {
    Title,
    Text, // one line
    MultilineText, // may hold tabs and line feeds
    Timestamp,
    Integer,
    Boolean,
    Importance,
    TaskState,
    Recurrence,
    Checklist,
    Tags,
    Number,
    Reference,
    JsonObject,
};

struct Field {
    const char *name; // JSON member
    const char *column; // fixed column name; never taken from input
    Kind kind;
    bool writable;
    bool nullable;
    std::int64_t maxValue; // characters for texts, upper bound for integers
};

const std::vector<Field> &all();
// "id, user_id, title, ..." in table order, for SELECT lists.
const std::string &columnList();

// One validated assignment from a request body.
struct Assignment {
    const Field *field;
    db::SqlValue value;
};

// Validates every writable field present in `body` (others are ignored: the clients send
// whole records back). Fails on the first field of the wrong type or out of range.
Result<std::vector<Assignment>> readWritable(const boost::json::object &body);

// Appends a task row selected with columnList() as the clients' JSON record. Written as
// text directly, because task lists are the service's largest and most frequent answers.
void appendRowJson(std::string &out, const db::Statement &row);
// The same record as a JSON object.
boost::json::object rowToJson(const db::Statement &row);

} // namespace corvane::taskfields
