/*
 * Reads, creates and deletes a user's task lists in the task_lists table and answers them as JSON
 * objects. Reads share one column list, kSelect, which rowToJson turns into a record by position.
 * Both writes run in a transaction, announce the change through events and commit last. A new list
 * is read back from the table, so its answer has the same form as the entries of list().
 */
#include "domain/tasks/TaskLists.h"

#include <algorithm>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/AccountEvents.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::tasklists {

namespace json = boost::json;

namespace {

constexpr const char *kDefaultColor = "#3B82F6";

json::object rowToJson(const db::Statement &row)
{
    // Whole positions go out as JSON integers and others as doubles: 2.0 becomes 2, while 2.5
    // stays 2.5.
    const double order = row.getDouble(3);
    return json::object {{"id", row.getText(0)}, {"name", row.getText(1)}, {"color", row.getText(2)},
        {"order", std::trunc(order) == order ? json::value(static_cast<std::int64_t>(order)) : json::value(order)},
        {"userId", row.getText(4)}, {"createdAt", row.getText(5)}};
}

// rowToJson reads these columns by index, so a column moved here has to move there too.
constexpr const char *kSelect = "SELECT id, name, color, sort_order, user_id, created_at FROM task_lists ";

} // namespace

json::array list(Env &env, const std::string &userId)
{
    auto stmt = env.db.prepare(std::string(kSelect) + "WHERE user_id = ? ORDER BY sort_order, created_at");
    stmt.bind(1, userId);
    json::array lists;
    while (stmt.step()) {
        lists.push_back(rowToJson(stmt));
    }
    return lists;
}

Result<json::object> create(Env &env, const std::string &userId, const json::object &body)
{
    auto name = fields::requireString(body, "name", 1, 50);
    if (!name) {
        return name.error();
    }
    if (fields::isBlank(*name)) {
        return badRequest("清单名称不能为空");
    }
    auto color = fields::optionalString(body, "color", 0, 16);
    if (!color) {
        return color.error();
    }
    const std::string colorText = color->value_or(kDefaultColor);
    if (!fields::isHexColor(colorText)) {
        return badRequest("字段 color 必须是 #RRGGBB 格式的颜色");
    }
    const std::string id = crypto::newId();
    db::Transaction tx(env.db);
    // The subquery places the list after the user's last one: COALESCE gives -1 when there is
    // none, so the first gets 0; with a highest position of 4 the next gets 5.
    env.db
        .prepare("INSERT INTO task_lists (id, user_id, name, color, sort_order, created_at) VALUES (?, ?, ?, ?, "
                 "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM task_lists WHERE user_id = ?), ?)")
        .bind(1, id)
        .bind(2, userId)
        .bind(3, *name)
        .bind(4, colorText)
        .bind(5, userId)
        .bind(6, timeutil::formatIso(env.clock.nowMs()))
        .run();
    events::listsChanged(env, userId, id);
    tx.commit();
    auto stmt = env.db.prepare(std::string(kSelect) + "WHERE id = ?");
    stmt.bind(1, id);
    stmt.step();
    return rowToJson(stmt);
}

Status remove(Env &env, const std::string &userId, const std::string &listId)
{
    db::Transaction tx(env.db);
    // Its tasks stay, without a list: they change too.
    std::vector<std::string> tasksOfList;
    {
        // Collected before the delete, because afterwards list_id no longer leads to these tasks.
        auto stmt = env.db.prepare("SELECT id FROM tasks WHERE list_id = ? AND user_id = ?");
        stmt.bind(1, listId).bind(2, userId);
        while (stmt.step()) {
            tasksOfList.push_back(stmt.getText(0));
        }
    }
    env.db.prepare("DELETE FROM task_lists WHERE id = ? AND user_id = ?").bind(1, listId).bind(2, userId).run();
    // Zero stands for an unknown id as well as for another user's list. The count belongs to the
    // latest write, so it is read before another one runs.
    if (env.db.changes() == 0) {
        return notFound("清单不存在");
    }
    events::listsChanged(env, userId, listId);
    if (!tasksOfList.empty()) {
        events::tasksChanged(env, userId, std::move(tasksOfList));
    }
    tx.commit();
    return Ok {};
}

} // namespace corvane::tasklists
