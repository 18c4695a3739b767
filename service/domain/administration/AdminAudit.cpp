/*
 * Writes administration changes to admin_audit_log and reads them back in pages. `actorFor` turns
 * a user id into the actor that `record` stores, and `page` restores the JSON that `record` saved
 * as text.
 */
#include "domain/administration/AdminAudit.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Database.h"
#include "domain/kernel/Time.h"

namespace corvane::adminaudit {

namespace json = boost::json;

// The label is the e-mail, else the nickname, else the id, and the id as well when the user no
// longer exists. `record` copies it into the entry, so later profile changes do not alter old
// entries.
Actor actorFor(db::Database &db, const std::string &userId)
{
    auto stmt = db.prepare("SELECT COALESCE(email, nickname, id) FROM users WHERE id = ?");
    stmt.bind(1, userId);
    return {userId, stmt.step() ? stmt.getText(0) : userId};
}

// Opens no transaction of its own: a caller that wants the change and its entry to stand or fall
// together must wrap both in one.
void record(db::Database &db, std::int64_t nowMs, const Actor &actor, const std::string &action,
    const std::string &targetType, const std::optional<std::string> &targetId, const json::object &detail)
{
    db.prepare("INSERT INTO admin_audit_log (actor_id, actor, action, target_type, target_id, detail, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, actor.userId)
        .bind(2, actor.label)
        .bind(3, action)
        .bind(4, targetType)
        .bind(5, targetId)
        .bind(6, json::serialize(detail))
        .bind(7, timeutil::formatIso(nowMs))
        .run();
}

json::object page(db::Database &db, std::int64_t page, std::int64_t pageSize)
{
    json::array list;
    auto stmt = db.prepare("SELECT id, actor_id, actor, action, target_type, target_id, detail, created_at "
                           "FROM admin_audit_log ORDER BY id DESC LIMIT ? OFFSET ?");
    // Pages count from 1: page 3 with 20 entries skips 40.
    stmt.bind(1, pageSize).bind(2, (page - 1) * pageSize);
    while (stmt.step()) {
        const auto optText
            = [](std::optional<std::string> text) { return text ? json::value(*text) : json::value(nullptr); };
        // `json::parse` throws on malformed text, so a single bad `detail` would fail the whole
        // page.
        list.push_back(
            json::object {{"id", stmt.getInt(0)}, {"actorId", optText(stmt.getOptText(1))}, {"actor", stmt.getText(2)},
                {"action", stmt.getText(3)}, {"targetType", stmt.getText(4)}, {"targetId", optText(stmt.getOptText(5))},
                {"detail", json::parse(stmt.getView(6))}, {"createdAt", stmt.getText(7)}});
    }
    auto count = db.prepare("SELECT COUNT(*) FROM admin_audit_log");
    count.step();
    return json::object {{"list", std::move(list)}, {"total", count.getInt(0)}};
}

} // namespace corvane::adminaudit
