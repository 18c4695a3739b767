#pragma once

#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "domain/administration/AdminAudit.h"
#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// The outside model services the assistant uses: language models ("llm") and speech
// recognition ("speech"). API keys are stored sealed (SecretBox) and answered only masked.
namespace corvane::modelproviders {

enum class Kind { Llm, Speech };

// In creation order: {id, name, provider, baseUrl, apiKey (masked), model, [temperature,
// maxTokens,] isDefault, isActive, createdAt, updatedAt}.
boost::json::array list(Env &env, Kind kind);
// `name`, `provider` (a known type of the kind), `baseUrl` (empty: the type's endpoint),
// `apiKey`, `model`; language models also `temperature` (0-2) and `maxTokens`, both optional.
Result<boost::json::object> create(
    Env &env, Kind kind, const adminaudit::Actor &actor, const boost::json::object &body);
// A body with only `isActive` switches the provider on or off. Otherwise the same fields as
// create; an absent or empty `apiKey` (or the masked one sent back) keeps the stored key.
Result<boost::json::object> update(
    Env &env, Kind kind, const adminaudit::Actor &actor, const std::string &id, const boost::json::object &body);
Result<boost::json::object> makeDefault(Env &env, Kind kind, const adminaudit::Actor &actor, const std::string &id);

// What the API answers in place of a key: "****" and its last four characters (only the
// stars for keys too short to show part of).
std::string maskKey(std::string_view key);

struct Stored {
    std::string name;
    std::string provider;
    std::string baseUrl; // the type's endpoint when none was stored
    std::string apiKey; // opened; empty when it cannot be (another secret key file)
    std::string model;
    std::optional<double> temperature;
    std::optional<std::int64_t> maxTokens;
};

// The default provider of the kind when it is switched on, else the first active one.
std::optional<Stored> chosen(Env &env, Kind kind);

} // namespace corvane::modelproviders
