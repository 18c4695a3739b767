/*
 * Builds pages of a user's tasks as JSON text, together with the cursor that leads to the next
 * page. live() and trash() each supply a filter, a key column, a cursor comparison and a matching
 * sort order; page() joins them into one statement and writes out the rows. A page's last row
 * becomes the cursor through formatCursor, and parseCursor turns that text back into the key and
 * id that a following Walk carries.
 */
#include "domain/tasks/TaskPages.h"

#include <algorithm>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "db/Database.h"
#include "domain/tasks/TaskFields.h"

namespace corvane::taskpages {

namespace {

// Neither isTimeChar nor isIdChar accepts this character, so a valid cursor splits at one place.
constexpr char kSeparator = '~';
constexpr std::size_t kMaxKey = 40; // an ISO time with milliseconds is 24
constexpr std::size_t kMaxId = 64;

bool isTimeChar(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.' || c == 'T' || c == 'Z' || c == '+';
}

bool isIdChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Open means anything but done, so a cancelled or blocked task counts as open.
const char *stateClause(StateFilter state)
{
    switch (state) {
    case StateFilter::Open:
        return " AND task_state <> 'done'";
    case StateFilter::Done:
        return " AND task_state = 'done'";
    case StateFilter::Any:
        break;
    }
    return "";
}

// One page of the walk: `where` and `order` are fixed texts of this file, never input. The
// cursor columns follow the record's own, so the page's last row gives the next cursor. One
// row more than asked for tells whether anything follows.
std::string page(Env &env, const std::string &userId, const Walk &walk, const std::string &where, const char *keyColumn,
    const char *after, const char *order)
{
    const std::string sql = "SELECT " + taskfields::columnList() + ", " + keyColumn
        + ", id FROM tasks WHERE user_id = ?" + where + (walk.after ? after : "") + " ORDER BY " + order + " LIMIT ?";
    auto stmt = env.db.prepare(sql);
    int index = 1;
    stmt.bind(index++, userId);
    // The cursor's two marks are in the SQL just when `after` is set; binding follows the same
    // test, so that the limit lands on the last mark.
    if (walk.after) {
        stmt.bind(index++, walk.after->key).bind(index++, walk.after->id);
    }
    stmt.bind(index, walk.limit + 1);

    // The cursor columns sit right behind the record's: with 20 fields, the key is column 20 and
    // the id column 21.
    const int keyIndex = static_cast<int>(taskfields::all().size());
    std::string out = R"({"tasks":[)";
    out.reserve(64 * 1024);
    std::int64_t rows = 0;
    std::optional<Cursor> last;
    bool more = false;
    while (stmt.step()) {
        // The extra row is noticed but not written. With a limit of 2 and three rows fetched, the
        // third sets `more` and the cursor stays on the second.
        if (rows == walk.limit) {
            more = true;
            break;
        }
        if (rows++ > 0) {
            out += ',';
        }
        taskfields::appendRowJson(out, stmt);
        last = Cursor {stmt.getText(keyIndex), stmt.getText(keyIndex + 1)};
    }
    out += R"(],"nextCursor":)";
    // With a limit of 0 `more` can be true while no row was written, hence the test of `last` as
    // well.
    out += more && last ? boost::json::serialize(boost::json::string(formatCursor(*last))) : "null";
    out += '}';
    return out;
}

} // namespace

std::string formatCursor(const Cursor &cursor)
{
    return cursor.key + kSeparator + cursor.id;
}

std::optional<Cursor> parseCursor(std::string_view text)
{
    const auto split = text.find(kSeparator);
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    const auto key = text.substr(0, split);
    const auto id = text.substr(split + 1);
    const bool keyOk = !key.empty() && key.size() <= kMaxKey && std::all_of(key.begin(), key.end(), isTimeChar);
    const bool idOk = !id.empty() && id.size() <= kMaxId && std::all_of(id.begin(), id.end(), isIdChar);
    if (!keyOk || !idOk) {
        return std::nullopt;
    }
    return Cursor {std::string(key), std::string(id)};
}

std::string live(Env &env, const std::string &userId, const Walk &walk)
{
    return page(env, userId, walk, std::string(" AND deleted_at IS NULL") + stateClause(walk.state), "created_at",
        " AND (created_at, id) > (?, ?)", "created_at, id");
}

std::string trash(Env &env, const std::string &userId, const Walk &walk)
{
    // Descending order needs the less-than comparison. Rows deleted at the same time are told
    // apart by id, which runs in the same direction.
    return page(env, userId, walk, " AND deleted_at IS NOT NULL", "deleted_at", " AND (deleted_at, id) < (?, ?)",
        "deleted_at DESC, id DESC");
}

} // namespace corvane::taskpages
