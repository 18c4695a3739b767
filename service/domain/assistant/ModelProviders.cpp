/*
 * Stores the model providers of each kind in one table and picks the one to use. Writes check the
 * body through readFields, then change the row and record an audit entry in one transaction, and
 * return the row as read back. API keys are stored sealed next to a masked hint; administrators'
 * results carry only the hint, while chosen opens the sealed key for the caller that needs it.
 */
#include "domain/assistant/ModelProviders.h"

#include <array>
#include <iostream>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/SecretBox.h"
#include "domain/kernel/Time.h"
#include "domain/kernel/WebUrl.h"

namespace corvane::modelproviders {

namespace json = boost::json;

namespace {

struct ProviderType {
    Kind kind;
    const char *key;
    const char *endpoint; // the public API endpoint; empty when it depends on the customer (Azure)
};

// The key is matched exactly against the request and the stored `provider` column, so renaming one
// leaves existing rows without a type. The endpoint serves as the address when a row has none of
// its own.
constexpr std::array kTypes = {
    ProviderType {Kind::Llm, "bailey", "https://dashscope.aliyuncs.com/compatible-mode/v1"},
    ProviderType {Kind::Llm, "openai", "https://api.openai.com/v1"},
    ProviderType {Kind::Llm, "deepseek", "https://api.deepseek.com/v1"},
    ProviderType {Kind::Llm, "azure", ""},
    ProviderType {Kind::Speech, "bailian", "https://dashscope.aliyuncs.com/api/v1"},
};

constexpr std::size_t kMaxUrlChars = 500;
constexpr std::size_t kMaxKeyChars = 500;
constexpr std::size_t kShowTailFrom = 8;
constexpr std::int64_t kMaxTokens = 1'000'000;

// These texts are stored in the `kind` column and form part of the audit target, so changing one
// would hide the existing rows of that kind.
const char *kindText(Kind kind)
{
    return kind == Kind::Llm ? "llm" : "speech";
}

// The result points into the constant table and stays valid for the whole run; null means the key
// does not exist for this kind.
const ProviderType *findType(Kind kind, std::string_view key)
{
    for (const auto &type : kTypes) {
        if (type.kind == kind && key == type.key) {
            return &type;
        }
    }
    return nullptr;
}

// fromRow and chosen read these columns by position, so a new one belongs at the end or every
// index after it must be adjusted. The sealed key is last, at index 12, and only chosen reads it.
constexpr const char *kColumns = "id, name, provider, base_url, api_key_hint, model, temperature, max_tokens, "
                                 "is_default, is_active, created_at, updated_at, api_key_sealed";

// `apiKey` in the result is the masked hint from column 4, not the key. update relies on this when
// it compares the hint with the one sent back.
json::object fromRow(const db::Statement &stmt, Kind kind)
{
    json::object out {{"id", stmt.getText(0)}, {"name", stmt.getText(1)}, {"provider", stmt.getText(2)},
        {"baseUrl", stmt.getText(3)}, {"apiKey", stmt.getText(4)}, {"model", stmt.getText(5)}};
    if (kind == Kind::Llm) {
        // An unset value is given as an explicit null, so the member is present for every
        // language-model provider.
        out["temperature"] = stmt.isNull(6) ? json::value(nullptr) : json::value(stmt.getDouble(6));
        out["maxTokens"] = stmt.isNull(7) ? json::value(nullptr) : json::value(stmt.getInt(7));
    }
    out["isDefault"] = stmt.getInt(8) != 0;
    out["isActive"] = stmt.getInt(9) != 0;
    out["createdAt"] = stmt.getText(10);
    out["updatedAt"] = stmt.getText(11);
    return out;
}

// The kind is part of the condition, so the id of a speech provider is not found through the
// language-model calls.
std::optional<json::object> find(Env &env, Kind kind, const std::string &id)
{
    auto stmt = env.db.prepare(std::string("SELECT ") + kColumns + " FROM model_providers WHERE id = ? AND kind = ?");
    stmt.bind(1, id).bind(2, kindText(kind));
    return stmt.step() ? std::optional(fromRow(stmt, kind)) : std::nullopt;
}

// Keys go to this address with every assistant request: only https, or http to this machine.
Result<std::string> checkBaseUrl(const json::object &body)
{
    // A missing, null or empty address is accepted and stored as empty, which stands for the
    // type's own endpoint. readFields refuses it when the type has none.
    const json::value *value = body.if_contains("baseUrl");
    if (value == nullptr || value->is_null() || (value->is_string() && value->get_string().empty())) {
        return std::string();
    }
    auto url = fields::requireString(body, "baseUrl", 1, kMaxUrlChars);
    if (!url) {
        return url.error();
    }
    std::string text = *url;
    // Clients append a path that begins with a slash, so an address kept with its trailing slash
    // would produce a double one.
    while (text.ends_with('/')) {
        text.pop_back();
    }
    const auto origin = weburl::originOf(text);
    // Catches an address template whose placeholder, such as {resource} or <name>, was not filled
    // in, and addresses containing spaces.
    const bool unfilled = text.find_first_of("{}<> ") != std::string::npos;
    if (!origin || unfilled || (origin->scheme != "https" && !origin->loopback)) {
        return badRequest("Base URL 必须是 https 地址");
    }
    return text;
}

// The checked input of create and update. Empty temperature and maxTokens values are written as
// NULL, unlike an empty apiKey, which leaves the stored key alone.
struct Fields {
    std::string name;
    std::string provider;
    std::string baseUrl;
    std::optional<std::string> apiKey; // none: keep the stored one
    std::string model;
    std::optional<double> temperature;
    std::optional<std::int64_t> maxTokens;
};

// Checks the members one after another and returns the first error, before anything is written.
// create passes an empty `storedHint` and requires a key; update passes the stored hint and does
// not.
Result<Fields> readFields(Kind kind, const json::object &body, bool keyRequired, const std::string &storedHint)
{
    Fields out;
    auto name = fields::requireString(body, "name", 1, 50);
    if (!name) {
        return name.error();
    }
    out.name = *name;
    auto provider = fields::requireString(body, "provider", 1, 20);
    if (!provider) {
        return provider.error();
    }
    const ProviderType *type = findType(kind, *provider);
    if (type == nullptr) {
        return badRequest("不支持的 Provider 类型");
    }
    out.provider = *provider;
    auto baseUrl = checkBaseUrl(body);
    if (!baseUrl) {
        return baseUrl.error();
    }
    out.baseUrl = *baseUrl;
    if (out.baseUrl.empty() && std::string_view(type->endpoint).empty()) {
        return badRequest("该 Provider 类型需要填写 Base URL");
    }
    const json::value *key = body.if_contains("apiKey");
    // A form that sends back the masked hint it was shown, such as ****1234, means the key is
    // unchanged; without this test the mask itself would be sealed as the new key. A value that is
    // not a string counts as given, so that requireString judges it.
    const bool keyGiven = key != nullptr && !key->is_null() && !(key->is_string() && key->get_string().empty())
        && !(key->is_string() && !storedHint.empty() && key->get_string() == storedHint);
    if (keyGiven) {
        auto text = fields::requireString(body, "apiKey", 1, kMaxKeyChars);
        if (!text) {
            return text.error();
        }
        out.apiKey = *text;
    } else if (keyRequired) {
        return fields::missing("apiKey");
    }
    auto model = fields::requireString(body, "model", 1, 100);
    if (!model) {
        return model.error();
    }
    out.model = *model;
    // Speech providers have neither setting, so both members are ignored for them and stay empty.
    if (kind == Kind::Llm) {
        if (const auto *temperature = body.if_contains("temperature"); temperature && !temperature->is_null()) {
            if (!temperature->is_number()) {
                return fields::wrongType("temperature", "数字");
            }
            const double value = temperature->to_number<double>();
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused too.
            if (!(value >= 0.0 && value <= 2.0)) {
                return fields::outOfRange("temperature");
            }
            out.temperature = value;
        }
        if (const auto *tokens = body.if_contains("maxTokens"); tokens && !tokens->is_null()) {
            const auto value = fields::asInteger(*tokens);
            if (!value || *value < 1 || *value > kMaxTokens) {
                return badRequest("字段 maxTokens 必须是 1 到 1000000 之间的整数");
            }
            out.maxTokens = *value;
        }
    }
    return out;
}

// Binding NULL rather than skipping the parameter lets an update clear a value that was set
// before.
void bindOptional(db::Statement &stmt, int index, const std::optional<double> &value)
{
    value ? stmt.bind(index, *value) : stmt.bindNull(index);
}

void bindOptional(db::Statement &stmt, int index, const std::optional<std::int64_t> &value)
{
    value ? stmt.bind(index, *value) : stmt.bindNull(index);
}

json::object auditDetail(const Fields &fields)
{
    // Only whether the key changed: the key itself never reaches the log.
    return json::object {{"name", fields.name}, {"provider", fields.provider}, {"model", fields.model},
        {"baseUrl", fields.baseUrl}, {"apiKeyChanged", fields.apiKey.has_value()}};
}

// The caller must have made sure that the row exists, since the result of find is dereferenced at
// the end. The audit action tells enabling from disabling.
Result<json::object> setActive(Env &env, Kind kind, const adminaudit::Actor &actor, const std::string &id, bool active)
{
    const std::int64_t now = env.clock.nowMs();
    db::Transaction tx(env.db);
    env.db.prepare("UPDATE model_providers SET is_active = ?, updated_at = ? WHERE id = ? AND kind = ?")
        .bind(1, active)
        .bind(2, timeutil::formatIso(now))
        .bind(3, id)
        .bind(4, kindText(kind))
        .run();
    adminaudit::record(env.db, now, actor, active ? "provider.enable" : "provider.disable",
        std::string(kindText(kind)) + "-provider", id, {});
    tx.commit();
    return *find(env, kind, id);
}

} // namespace

// A key of at least 8 characters shows its last 4, so abcd1234 becomes ****1234. A shorter one
// shows nothing, because 4 characters would be too much of it.
std::string maskKey(std::string_view key)
{
    return key.size() >= kShowTailFrom ? "****" + std::string(key.substr(key.size() - 4)) : "****";
}

json::array list(Env &env, Kind kind)
{
    json::array out;
    // Inactive providers are listed too. The rowid settles the order of rows created at the same
    // moment.
    auto stmt = env.db.prepare(
        std::string("SELECT ") + kColumns + " FROM model_providers WHERE kind = ? ORDER BY created_at, rowid");
    stmt.bind(1, kindText(kind));
    while (stmt.step()) {
        out.push_back(fromRow(stmt, kind));
    }
    return out;
}

Result<json::object> create(Env &env, Kind kind, const adminaudit::Actor &actor, const json::object &body)
{
    // The key is required here, which is why `fields->apiKey` can be dereferenced below without a
    // check.
    auto fields = readFields(kind, body, true, "");
    if (!fields) {
        return fields.error();
    }
    const std::string id = crypto::newId();
    const std::int64_t now = env.clock.nowMs();
    const std::string stamp = timeutil::formatIso(now);
    db::Transaction tx(env.db);
    auto insert = env.db.prepare(
        "INSERT INTO model_providers (id, kind, name, provider, base_url, api_key_sealed, api_key_hint, model, "
        "temperature, max_tokens, is_default, is_active, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1, ?, ?)");
    // The statement fixes is_default to 0 and is_active to 1: a new provider can be used at once
    // but becomes the default only through makeDefault.
    insert.bind(1, id)
        .bind(2, kindText(kind))
        .bind(3, fields->name)
        .bind(4, fields->provider)
        .bind(5, fields->baseUrl)
        .bind(6, env.secrets.seal(*fields->apiKey))
        .bind(7, maskKey(*fields->apiKey));
    insert.bind(8, fields->model);
    bindOptional(insert, 9, fields->temperature);
    bindOptional(insert, 10, fields->maxTokens);
    // Both times take the same stamp, so a provider that was not changed yet has equal createdAt
    // and updatedAt.
    insert.bind(11, stamp).bind(12, stamp).run();
    adminaudit::record(
        env.db, now, actor, "provider.create", std::string(kindText(kind)) + "-provider", id, auditDetail(*fields));
    tx.commit();
    return *find(env, kind, id);
}

// Takes either a lone `isActive` switch or a full set of fields; a partial body fails in
// readFields because name, provider and model are required each time.
Result<json::object> update(
    Env &env, Kind kind, const adminaudit::Actor &actor, const std::string &id, const json::object &body)
{
    auto stored = find(env, kind, id);
    if (!stored) {
        return notFound("Provider 不存在");
    }
    const json::value *active = body.if_contains("isActive");
    if (active != nullptr && !active->is_bool()) {
        return fields::wrongType("isActive", "布尔值");
    }
    // With `isActive` alone the other fields are not needed, and the change is logged as enabling
    // or disabling instead of as an update.
    if (active != nullptr && body.size() == 1) {
        return setActive(env, kind, actor, id, active->get_bool());
    }
    // The stored `apiKey` is the masked hint made by fromRow, which lets readFields recognise a
    // key field that was sent back unedited.
    auto fields = readFields(kind, body, false, std::string(stored->at("apiKey").as_string()));
    if (!fields) {
        return fields.error();
    }
    const std::int64_t now = env.clock.nowMs();
    db::Transaction tx(env.db);
    auto change = env.db.prepare(
        "UPDATE model_providers SET name = ?, provider = ?, base_url = ?, model = ?, temperature = ?, max_tokens = ?, "
        "updated_at = ? WHERE id = ? AND kind = ?");
    change.bind(1, fields->name).bind(2, fields->provider).bind(3, fields->baseUrl).bind(4, fields->model);
    bindOptional(change, 5, fields->temperature);
    bindOptional(change, 6, fields->maxTokens);
    change.bind(7, timeutil::formatIso(now)).bind(8, id).bind(9, kindText(kind)).run();
    // The sealed key and its hint must change together, or the hint would describe another key.
    // Without a new key both columns stay as they are.
    if (fields->apiKey) {
        env.db.prepare("UPDATE model_providers SET api_key_sealed = ?, api_key_hint = ? WHERE id = ?")
            .bind(1, env.secrets.seal(*fields->apiKey))
            .bind(2, maskKey(*fields->apiKey))
            .bind(3, id)
            .run();
    }
    // An `isActive` sent along with other fields joins the same transaction, so the switch and the
    // edits take effect together.
    if (active != nullptr) {
        env.db.prepare("UPDATE model_providers SET is_active = ? WHERE id = ?")
            .bind(1, active->get_bool())
            .bind(2, id)
            .run();
    }
    adminaudit::record(
        env.db, now, actor, "provider.update", std::string(kindText(kind)) + "-provider", id, auditDetail(*fields));
    tx.commit();
    return *find(env, kind, id);
}

Result<json::object> makeDefault(Env &env, Kind kind, const adminaudit::Actor &actor, const std::string &id)
{
    // The check comes before the default is cleared; otherwise an unknown id would take the
    // default from the current provider and give it to none. It also confirms the kind, so the
    // second UPDATE can go by id alone.
    if (!find(env, kind, id)) {
        return notFound("Provider 不存在");
    }
    const std::int64_t now = env.clock.nowMs();
    db::Transaction tx(env.db);
    // The old default gives way first: at most one default per kind.
    env.db.prepare("UPDATE model_providers SET is_default = 0 WHERE kind = ? AND id <> ?")
        .bind(1, kindText(kind))
        .bind(2, id)
        .run();
    // Being active is not touched or required here. An inactive default keeps its mark, but chosen
    // passes over it until it is enabled.
    env.db.prepare("UPDATE model_providers SET is_default = 1, updated_at = ? WHERE id = ?")
        .bind(1, timeutil::formatIso(now))
        .bind(2, id)
        .run();
    adminaudit::record(env.db, now, actor, "provider.default", std::string(kindText(kind)) + "-provider", id, {});
    tx.commit();
    return *find(env, kind, id);
}

// Among active rows the default sorts first, then the oldest. If the default is switched off, the
// oldest active provider is used instead.
std::optional<Stored> chosen(Env &env, Kind kind)
{
    auto stmt = env.db.prepare(std::string("SELECT ") + kColumns
        + " FROM model_providers WHERE kind = ? AND is_active = 1 ORDER BY is_default DESC, created_at, rowid LIMIT 1");
    stmt.bind(1, kindText(kind));
    if (!stmt.step()) {
        return std::nullopt;
    }
    Stored out;
    out.name = stmt.getText(1);
    out.provider = stmt.getText(2);
    out.baseUrl = stmt.getText(3);
    // The endpoint is looked up at each read and not stored, so a changed table entry reaches rows
    // without an address. If the type is unknown or has no endpoint, the address stays empty.
    if (out.baseUrl.empty()) {
        if (const auto *type = findType(kind, out.provider)) {
            out.baseUrl = type->endpoint;
        }
    }
    out.model = stmt.getText(5);
    if (!stmt.isNull(6)) {
        out.temperature = stmt.getDouble(6);
    }
    if (!stmt.isNull(7)) {
        out.maxTokens = stmt.getInt(7);
    }
    // A key that cannot be opened leaves `apiKey` empty, and the row is still returned; no other
    // provider is tried. Callers must check for the empty key, as activeChatProvider does.
    if (auto key = env.secrets.open(stmt.getView(12))) {
        out.apiKey = std::move(*key);
    } else {
        std::cerr << "corvane-service: the API key of provider \"" << out.name
                  << "\" cannot be opened; was the secret key file replaced?" << std::endl;
    }
    return out;
}

} // namespace corvane::modelproviders
