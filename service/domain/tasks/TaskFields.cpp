/*
 * Holds the table of task fields and uses it in both directions between JSON and the database.
 * readWritable turns a request body into checked column assignments, dispatching on each field's
 * kind through readValue. appendRowJson goes the other way and writes a selected row straight out
 * as JSON text. Both depend on the same table, as does columnList, so a query built from that list
 * returns its columns in the order the writer expects.
 */
#include "domain/tasks/TaskFields.h"

#include <array>
#include <charconv>
#include <cmath>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Statement.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"
#include "domain/tasks/TaskRules.h"

namespace corvane::taskfields {

namespace json = boost::json;

namespace {

// 527040, the number of minutes in 366 days.
constexpr std::int64_t kMaxDuration = 366LL * 24 * 60;

// The length is tested before the content, and only the multiline kind is checked under the rules
// for several lines.
Result<db::SqlValue> readText(const Field &field, const json::value &value)
{
    if (!value.is_string()) {
        return fields::wrongType(field.name, "字符串");
    }
    const std::size_t chars = fields::countChars(value.get_string());
    if (chars > static_cast<std::size_t>(field.maxValue)) {
        return badRequest(
            "字段 " + std::string(field.name) + " 不能超过 " + std::to_string(field.maxValue) + " 个字符");
    }
    const auto lines = field.kind == Kind::MultilineText ? fields::Lines::Multi : fields::Lines::Single;
    if (auto ok = fields::checkText(field.name, value.get_string(), lines); !ok) {
        return ok.error();
    }
    return db::SqlValue(std::string(value.get_string()));
}

Result<db::SqlValue> readNumber(const Field &field, const json::value &value)
{
    if (!value.is_number()) {
        return fields::wrongType(field.name, "数字");
    }
    const double number = value.to_number<double>();
    // Whole numbers up to 1e15 are exact in a double and fit an int64, which appendNumber relies
    // on when it casts them.
    if (!std::isfinite(number) || std::fabs(number) > 1e15) {
        return fields::outOfRange(field.name);
    }
    return db::SqlValue(number);
}

// Converts one non-null value; readWritable has dealt with null before calling. Each branch
// returns either the value to bind or the error to send.
Result<db::SqlValue> readValue(const Field &field, const json::value &value)
{
    switch (field.kind) {
    case Kind::Title:
        return taskrules::readTitle(value);
    case Kind::Text:
    case Kind::MultilineText:
        return readText(field, value);
    case Kind::Reference:
        // Checks only the form of the id, at most 64 bytes. Whether the row it points to exists or
        // belongs to the user is not decided here.
        if (!value.is_string() || value.get_string().empty() || value.get_string().size() > 64
            || fields::hasControlChars(value.get_string(), fields::Lines::Single)) {
            return badRequest("字段 " + std::string(field.name) + " 不是有效的 id");
        }
        return db::SqlValue(std::string(value.get_string()));
    case Kind::Timestamp: {
        // Anything but a string takes the same path as an unparseable time, and the normalised
        // text is what gets stored.
        const auto text = value.is_string() ? timeutil::normaliseIso(value.get_string()) : std::nullopt;
        if (!text) {
            return badRequest("字段 " + std::string(field.name) + " 必须是 ISO 8601 时间");
        }
        return db::SqlValue(*text);
    }
    case Kind::Integer: {
        const auto number = fields::asInteger(value);
        if (!number) {
            return fields::wrongType(field.name, "整数");
        }
        // Both ends are included: progress, with a maximum of 100, accepts 0 and 100 and refuses
        // -1 and 101.
        if (*number < 0 || *number > field.maxValue) {
            return fields::outOfRange(field.name);
        }
        return db::SqlValue(*number);
    }
    case Kind::Boolean:
        if (!value.is_bool()) {
            return fields::wrongType(field.name, "布尔值");
        }
        // Stored as 0 or 1, which appendColumn turns back into false or true.
        return db::SqlValue(std::int64_t {value.get_bool() ? 1 : 0});
    case Kind::Importance:
    case Kind::TaskState:
        return taskrules::readEnum(
            field.name, value, field.kind == Kind::Importance ? taskrules::importances() : taskrules::taskStates());
    case Kind::Recurrence:
        return taskrules::readRecurrence(value);
    case Kind::Checklist:
        return taskrules::readChecklist(value);
    case Kind::Tags:
        return taskrules::readTags(value);
    case Kind::Number:
        return readNumber(field, value);
    case Kind::JsonObject:
        if (!value.is_object()) {
            return fields::wrongType(field.name, "对象");
        }
        // The limit applies to the compact serialised text in bytes, so whitespace in the request
        // doesn't count.
        if (json::serialize(value).size() > static_cast<std::size_t>(field.maxValue)) {
            return fields::outOfRange(field.name);
        }
        return db::SqlValue(json::serialize(value));
    }
    // Reached only by a kind that has no case above.
    return badRequest("字段 " + std::string(field.name) + " 无效");
}

// Copies stretches of ordinary bytes in one go and breaks only at a byte that needs escaping. For
// a"b it appends a, then the escaped quote, then b. Bytes from 0x80 up pass through unchanged,
// which keeps UTF-8 text intact.
void appendJsonString(std::string &out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text.substr(plainStart, i - plainStart));
        plainStart = i + 1;
        if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += '\\';
            out += text[i];
        }
    }
    out.append(text.substr(plainStart));
    out += '"';
}

// Whole values are written without a fraction or exponent, so 3.0 gives 3 while 2.5 stays 2.5.
// to_chars ignores the locale, so the decimal separator is always a point, and 32 characters hold
// either form.
void appendNumber(std::string &out, double number)
{
    std::array<char, 32> buffer {};
    const bool integral = std::trunc(number) == number;
    const auto result = integral ? std::to_chars(buffer.begin(), buffer.end(), static_cast<std::int64_t>(number))
                                 : std::to_chars(buffer.begin(), buffer.end(), number);
    out.append(buffer.data(), result.ptr);
}

void appendColumn(std::string &out, const Field &field, const db::Statement &row, int column)
{
    // Tested before the kind, since a NULL would otherwise be read as an ordinary value such as 0
    // or an empty string.
    if (row.isNull(column)) {
        out += "null";
        return;
    }
    switch (field.kind) {
    case Kind::Boolean:
        out += row.getInt(column) != 0 ? "true" : "false";
        return;
    case Kind::Integer:
        out += std::to_string(row.getInt(column));
        return;
    case Kind::Number:
        appendNumber(out, row.getDouble(column));
        return;
    case Kind::Recurrence:
    case Kind::Checklist:
    case Kind::Tags:
    case Kind::JsonObject:
        // Stored as JSON text that this service serialised itself after validation.
        out += row.getView(column);
        return;
    // Titles, plain text, ids, timestamps and enum values are all text and need escaping.
    default:
        appendJsonString(out, row.getView(column));
        return;
    }
}

} // namespace

// Each entry gives the JSON name, the column, the kind, whether a request may write it, whether it
// may be null, and a maximum. A maximum of 0 belongs to kinds whose reader doesn't use it. The
// order here sets the order of columns in queries and of keys in the output. The vector lives as
// long as the program, so assignments can keep pointers to its entries.
const std::vector<Field> &all()
{
    static const std::vector<Field> kFields = {
        {"id", "id", Kind::Text, false, false, 64},
        {"userId", "user_id", Kind::Text, false, false, 64},
        {"title", "title", Kind::Title, true, false, 200},
        {"description", "description", Kind::MultilineText, true, true, 20000},
        {"startDate", "start_date", Kind::Timestamp, true, true, 0},
        {"dueDate", "due_date", Kind::Timestamp, true, true, 0},
        {"duration", "duration", Kind::Integer, true, true, kMaxDuration},
        {"allDay", "all_day", Kind::Boolean, true, false, 0},
        {"importance", "importance", Kind::Importance, true, false, 0},
        {"taskState", "task_state", Kind::TaskState, true, false, 0},
        {"recurrenceRule", "recurrence_rule", Kind::Recurrence, true, true, 0},
        {"recurrenceEnd", "recurrence_end", Kind::Timestamp, true, true, 0},
        {"recurrenceCount", "recurrence_count", Kind::Integer, true, true, 100000},
        {"countdownType", "countdown_type", Kind::Text, true, true, 20},
        {"countdownEnabled", "countdown_enabled", Kind::Boolean, true, false, 0},
        {"checklist", "checklist", Kind::Checklist, true, true, 0},
        {"progress", "progress", Kind::Integer, true, false, 100},
        {"isPinned", "is_pinned", Kind::Boolean, true, false, 0},
        {"tags", "tags", Kind::Tags, true, false, 0},
        {"order", "sort_order", Kind::Number, true, false, 0},
        {"parentId", "parent_id", Kind::Reference, true, true, 0},
        {"listId", "list_id", Kind::Reference, true, true, 0},
        {"completedAt", "completed_at", Kind::Timestamp, true, true, 0},
        {"deletedAt", "deleted_at", Kind::Timestamp, false, true, 0},
        {"aiGenerated", "ai_generated", Kind::Boolean, true, false, 0},
        {"aiMetadata", "ai_metadata", Kind::JsonObject, true, true, 20000},
        {"source", "source", Kind::Text, true, true, 50},
        {"createdAt", "created_at", Kind::Timestamp, false, false, 0},
        {"updatedAt", "updated_at", Kind::Timestamp, false, false, 0},
    };
    return kFields;
}

// Built once, on first use, as id, user_id, title and so on.
const std::string &columnList()
{
    static const std::string kList = [] {
        std::string list;
        for (const auto &field : all()) {
            list += list.empty() ? "" : ", ";
            list += field.column;
        }
        return list;
    }();
    return kList;
}

// Walks the table and not the body, so assignments come out in table order and unknown or
// read-only names are ignored without an error. An absent field yields no assignment, while an
// explicit null clears a nullable one. The first bad value ends the whole read.
Result<std::vector<Assignment>> readWritable(const json::object &body)
{
    std::vector<Assignment> assignments;
    for (const auto &field : all()) {
        const json::value *value = body.if_contains(field.name);
        if (value == nullptr || !field.writable) {
            continue;
        }
        if (value->is_null()) {
            if (!field.nullable) {
                return badRequest("字段 " + std::string(field.name) + " 不能为空");
            }
            assignments.push_back({&field, db::Null {}});
            continue;
        }
        auto converted = readValue(field, *value);
        if (!converted) {
            return converted.error();
        }
        assignments.push_back({&field, std::move(*converted)});
    }
    return assignments;
}

// The row must be selected with columnList starting at column 0, because values are matched to
// fields by position alone.
void appendRowJson(std::string &out, const db::Statement &row)
{
    int column = 0;
    for (const auto &field : all()) {
        out += column == 0 ? "{\"" : ",\"";
        out += field.name;
        out += "\":";
        appendColumn(out, field, row, column++);
    }
    out += '}';
}

// Goes through the text form so that both outputs share one set of conversion rules. Parsing also
// turns the stored JSON columns into real nested values.
json::object rowToJson(const db::Statement &row)
{
    std::string text;
    appendRowJson(text, row);
    return json::parse(text).as_object();
}

} // namespace corvane::taskfields
