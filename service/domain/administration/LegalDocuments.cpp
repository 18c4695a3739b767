/*
 * Stores versioned legal texts and keeps two versions of one type from being in force together. A
 * write passes its checks, then runs in a transaction that holds both the row change and its audit
 * entry, so the two are committed together. Rows leave as JSON through one shared mapping, and
 * create and setActive read the row back so the caller sees what the table holds. A new row starts
 * out of force; setActive puts it in force, and active finds it from then on.
 */
#include "domain/administration/LegalDocuments.h"

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::legal {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxVersionChars = 20;
constexpr std::size_t kMaxContentChars = 200'000;
// fromRow reads these by position, so a column added or moved here has to change the indexes there
// too.
constexpr const char *kColumns = "id, type, version, content, is_active, created_at";

json::object fromRow(const db::Statement &stmt)
{
    return json::object {{"id", stmt.getText(0)}, {"type", stmt.getText(1)}, {"version", stmt.getText(2)},
        {"content", stmt.getText(3)}, {"isActive", stmt.getInt(4) != 0}, {"createdAt", stmt.getText(5)}};
}

std::optional<json::object> find(Env &env, const std::string &id)
{
    auto stmt = env.db.prepare(std::string("SELECT ") + kColumns + " FROM legal_documents WHERE id = ?");
    stmt.bind(1, id);
    return stmt.step() ? std::optional(fromRow(stmt)) : std::nullopt;
}

bool isType(std::string_view type)
{
    return type == "privacy" || type == "terms";
}

// An absent or null content counts as missing, while a number or an object is a wrong type. The
// limit is compared with countChars, not with the byte size of the string.
Result<std::string> requireContent(const json::object &body)
{
    const json::value *value = body.if_contains("content");
    if (value == nullptr || value->is_null()) {
        return fields::missing("content");
    }
    if (!value->is_string()) {
        return fields::wrongType("content", "字符串");
    }
    const std::string text(value->get_string());
    if (fields::isBlank(text)) {
        return badRequest("内容不能为空");
    }
    if (fields::countChars(text) > kMaxContentChars) {
        return fields::outOfRange("content");
    }
    if (auto ok = fields::checkText("content", text, fields::Lines::Multi); !ok) {
        return ok.error();
    }
    return text;
}

} // namespace

json::array list(Env &env)
{
    json::array out;
    // rowid settles the order of rows that share a created_at.
    auto stmt = env.db.prepare(
        std::string("SELECT ") + kColumns + " FROM legal_documents ORDER BY created_at DESC, rowid DESC");
    while (stmt.step()) {
        out.push_back(fromRow(stmt));
    }
    return out;
}

Result<json::object> create(Env &env, const adminaudit::Actor &actor, const json::object &body)
{
    auto type = fields::requireString(body, "type", 1, 20);
    if (!type) {
        return type.error();
    }
    if (!isType(*type)) {
        return badRequest("字段 type 必须是 privacy 或 terms");
    }
    auto version = fields::requireString(body, "version", 1, kMaxVersionChars);
    if (!version) {
        return version.error();
    }
    if (fields::isBlank(*version)) {
        return badRequest("版本号不能为空");
    }
    auto content = requireContent(body);
    if (!content) {
        return content.error();
    }
    db::Transaction tx(env.db);
    {
        // The inner scope destroys this lookup statement before the insert runs. A conflict
        // returns from here with nothing written; the same version under the other type is no
        // conflict.
        auto taken = env.db.prepare("SELECT 1 FROM legal_documents WHERE type = ? AND version = ?");
        taken.bind(1, *type).bind(2, *version);
        if (taken.step()) {
            return DomainError {ErrorKind::Conflict, "该版本号已存在"};
        }
    }
    const std::string id = crypto::newId();
    const std::int64_t now = env.clock.nowMs();
    env.db
        .prepare("INSERT INTO legal_documents (id, type, version, content, is_active, created_at) "
                 "VALUES (?, ?, ?, ?, 0, ?)")
        .bind(1, id)
        .bind(2, *type)
        .bind(3, *version)
        .bind(4, *content)
        .bind(5, timeutil::formatIso(now))
        .run();
    adminaudit::record(env.db, now, actor, "legal.create", "legal", id, {{"type", *type}, {"version", *version}});
    tx.commit();
    // The row was just inserted under this id, which is what makes the unchecked dereference hold.
    return *find(env, id);
}

Result<json::object> setActive(
    Env &env, const adminaudit::Actor &actor, const std::string &id, const json::object &body)
{
    auto document = find(env, id);
    if (!document) {
        return notFound("文档不存在");
    }
    const json::value *flag = body.if_contains("isActive");
    // An absent flag, null and a string such as "true" all get the wrong-type answer.
    if (flag == nullptr || !flag->is_bool()) {
        return fields::wrongType("isActive", "布尔值");
    }
    const std::string type(document->at("type").as_string());
    const std::int64_t now = env.clock.nowMs();
    db::Transaction tx(env.db);
    // Only activation touches the type's other rows. Deactivating clears this row alone, so a type
    // can be left with no version in force.
    if (flag->get_bool()) {
        // The old version leaves force before the new one enters: one in force per type.
        env.db.prepare("UPDATE legal_documents SET is_active = 0 WHERE type = ? AND id <> ?")
            .bind(1, type)
            .bind(2, id)
            .run();
    }
    env.db.prepare("UPDATE legal_documents SET is_active = ? WHERE id = ?").bind(1, flag->get_bool()).bind(2, id).run();
    adminaudit::record(env.db, now, actor, flag->get_bool() ? "legal.activate" : "legal.deactivate", "legal", id,
        {{"type", type}, {"version", document->at("version")}});
    tx.commit();
    return *find(env, id);
}

Status remove(Env &env, const adminaudit::Actor &actor, const std::string &id)
{
    // Read before the delete, because the audit entry needs type, version and state once the row
    // is gone. A version in force can be removed too, after which active finds nothing for its
    // type; wasActive records that.
    auto document = find(env, id);
    if (!document) {
        return notFound("文档不存在");
    }
    db::Transaction tx(env.db);
    env.db.prepare("DELETE FROM legal_documents WHERE id = ?").bind(1, id).run();
    adminaudit::record(env.db, env.clock.nowMs(), actor, "legal.delete", "legal", id,
        {{"type", document->at("type")}, {"version", document->at("version")},
            {"wasActive", document->at("isActive")}});
    tx.commit();
    return Ok {};
}

std::optional<json::object> active(Env &env, const std::string &type)
{
    // An unknown type gets the same empty answer as a type with nothing in force, without a query.
    if (!isType(type)) {
        return std::nullopt;
    }
    auto stmt
        = env.db.prepare(std::string("SELECT ") + kColumns + " FROM legal_documents WHERE type = ? AND is_active = 1");
    stmt.bind(1, type);
    return stmt.step() ? std::optional(fromRow(stmt)) : std::nullopt;
}

} // namespace corvane::legal
