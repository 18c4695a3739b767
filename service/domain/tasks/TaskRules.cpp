/*
 * Checks the structured values of a task body and turns them into what is stored: plain text for
 * titles and enumerated values, serialized JSON for recurrence rules, checklists and tags. The
 * readers hold no state and stop at the first violation with an error. Recurrence rules and
 * checklist items are rebuilt from the known members, so unknown ones are dropped, while tags are
 * stored as they came. The allowed values are handed out by separate functions, and readEnum takes
 * such a list as an argument.
 */
#include "domain/tasks/TaskRules.h"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::taskrules {

namespace json = boost::json;

namespace {

// The limits for items and tags are also written out as digits in the error messages below, so
// both have to change together.
constexpr std::size_t kMaxChecklistItems = 500;
constexpr std::size_t kMaxChecklistText = 500;
constexpr std::size_t kMaxTags = 50;
constexpr std::size_t kMaxTagChars = 50;

DomainError invalid(std::string_view name)
{
    return badRequest("字段 " + std::string(name) + " 的取值无效");
}

// Copies an optional whole number into `out`. Absent and null both count as not given and add no
// member; 0 and `max` themselves are accepted.
Status readOptionalInt(const json::object &rule, std::string_view name, std::int64_t max, json::object &out)
{
    const json::value *value = rule.if_contains(name);
    if (value == nullptr || value->is_null()) {
        return Ok {};
    }
    const auto number = fields::asInteger(*value);
    if (!number || *number < 0 || *number > max) {
        return invalid("recurrenceRule." + std::string(name));
    }
    out[name] = *number;
    return Ok {};
}

} // namespace

const std::vector<std::string_view> &importances()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string_view> kValues {"high", "medium", "low"};
    return kValues;
}

const std::vector<std::string_view> &taskStates()
{
    static const std::vector<std::string_view> kValues {
        "backlog", "todo", "in_progress", "blocked", "review", "done", "cancelled"};
    return kValues;
}

const std::vector<std::string_view> &reminderTypes()
{
    static const std::vector<std::string_view> kValues {"before_start", "before_due", "at_start"};
    return kValues;
}

Result<db::SqlValue> readTitle(const json::value &value)
{
    if (!value.is_string()) {
        return fields::wrongType("title", "字符串");
    }
    const json::string &title = value.get_string();
    if (auto ok = fields::checkText("title", title); !ok) {
        return ok.error();
    }
    // Checked apart from the length, because a title made of blanks has characters and would pass
    // a mere test for emptiness.
    if (fields::isBlank(title)) {
        return badRequest("任务标题不能为空");
    }
    if (fields::countChars(title) > kMaxTitleChars) {
        return badRequest("任务标题不能超过 200 个字符");
    }
    return db::SqlValue(std::string(title));
}

// The match is exact, including case: "done" passes where it is allowed, "Done" does not.
Result<db::SqlValue> readEnum(
    std::string_view name, const json::value &value, const std::vector<std::string_view> &allowed)
{
    if (!value.is_string()) {
        return fields::wrongType(name, "字符串");
    }
    const std::string_view text = value.get_string();
    if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
        return invalid(name);
    }
    return db::SqlValue(std::string(text));
}

// A JSON null is refused here as the wrong type, so a caller that allows clearing the rule has to
// handle null before this call.
Result<db::SqlValue> readRecurrence(const json::value &value)
{
    if (!value.is_object()) {
        return fields::wrongType("recurrenceRule", "对象");
    }
    const json::object &rule = value.get_object();
    // The one required member: when it is missing, null or not one of the four words, the whole
    // rule is refused.
    const json::value *freq = rule.if_contains("freq");
    static const std::vector<std::string_view> kFrequencies {"daily", "weekly", "monthly", "yearly"};
    if (freq == nullptr || !freq->is_string()
        || std::find(kFrequencies.begin(), kFrequencies.end(), std::string_view(freq->get_string()))
            == kFrequencies.end()) {
        return invalid("recurrenceRule.freq");
    }
    // The result starts with freq alone and gains a member only after its check, which is what
    // keeps unknown input out of storage.
    json::object out {{"freq", *freq}};
    if (auto ok = readOptionalInt(rule, "interval", 1000, out); !ok) {
        return ok.error();
    }
    if (auto ok = readOptionalInt(rule, "count", 100000, out); !ok) {
        return ok.error();
    }
    if (const json::value *days = rule.if_contains("byweekday"); days != nullptr && !days->is_null()) {
        // At most seven entries, each from 0 to 6. Order and duplicates are kept, so [1,1] is
        // stored as it is, and an empty array stays an empty array.
        if (!days->is_array() || days->get_array().size() > 7) {
            return invalid("recurrenceRule.byweekday");
        }
        json::array weekdays;
        for (const auto &day : days->get_array()) {
            const auto number = fields::asInteger(day);
            if (!number || *number < 0 || *number > 6) {
                return invalid("recurrenceRule.byweekday");
            }
            weekdays.push_back(*number);
        }
        out["byweekday"] = std::move(weekdays);
    }
    if (const json::value *until = rule.if_contains("until"); until != nullptr && !until->is_null()) {
        // A value that isn't a string becomes nullopt too, so wrong type and unreadable time share
        // one error.
        const auto text = until->is_string() ? timeutil::normaliseIso(until->get_string()) : std::nullopt;
        if (!text) {
            return invalid("recurrenceRule.until");
        }
        out["until"] = *text;
    }
    return db::SqlValue(json::serialize(out));
}

Result<db::SqlValue> readChecklist(const json::value &value)
{
    if (!value.is_array()) {
        return fields::wrongType("checklist", "数组");
    }
    if (value.get_array().size() > kMaxChecklistItems) {
        return badRequest("字段 checklist 最多 500 项");
    }
    json::array items;
    for (const auto &entry : value.get_array()) {
        if (!entry.is_object()) {
            return invalid("checklist");
        }
        const json::object &item = entry.get_object();
        const json::value *text = item.if_contains("text");
        const json::value *checked = item.if_contains("checked");
        const json::value *id = item.if_contains("id");
        const json::value *order = item.if_contains("order");
        // The order of the tests matters: `text` is checked for null and type before its
        // characters are counted. The other three may be missing but not null, unlike the optional
        // members of a recurrence rule. The id's limit of 64 is in bytes, the text's goes by
        // countChars.
        if (text == nullptr || !text->is_string() || fields::countChars(text->get_string()) > kMaxChecklistText
            || (checked != nullptr && !checked->is_bool())
            || (id != nullptr && (!id->is_string() || id->get_string().size() > 64))
            || (order != nullptr && !order->is_number())) {
            return invalid("checklist");
        }
        if (auto ok = fields::checkText("checklist.text", text->get_string()); !ok) {
            return ok.error();
        }
        if (id != nullptr && fields::hasControlChars(id->get_string(), fields::Lines::Single)) {
            return invalid("checklist");
        }
        // A missing `checked` is stored as false, so stored items have both members; id and order
        // appear only when the client sent them.
        json::object clean {{"text", *text}, {"checked", checked != nullptr && checked->get_bool()}};
        if (id != nullptr) {
            clean["id"] = *id;
        }
        if (order != nullptr) {
            clean["order"] = *order;
        }
        items.push_back(std::move(clean));
    }
    return db::SqlValue(json::serialize(items));
}

Result<db::SqlValue> readTags(const json::value &value)
{
    if (!value.is_array()) {
        return fields::wrongType("tags", "数组");
    }
    const json::array &tags = value.get_array();
    if (tags.size() > kMaxTags) {
        return badRequest("字段 tags 最多 50 个");
    }
    for (const auto &tag : tags) {
        if (!tag.is_string() || tag.get_string().empty() || fields::countChars(tag.get_string()) > kMaxTagChars) {
            return invalid("tags");
        }
        if (auto ok = fields::checkText("tags", tag.get_string()); !ok) {
            return ok.error();
        }
    }
    // Serialized from the input itself, since the loop has checked every element: order and
    // duplicates survive.
    return db::SqlValue(json::serialize(tags));
}

} // namespace corvane::taskrules
