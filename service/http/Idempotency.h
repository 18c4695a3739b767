#pragma once

#include <optional>
#include <string>

#include "domain/kernel/Env.h"
#include "http/HttpTypes.h"

// Exactly-once writes: the first answer to a key is stored and given again to every retry.
namespace corvane::http::idempotency {

inline constexpr std::int64_t kRetentionMs = 30LL * 24 * 60 * 60 * 1000;
inline constexpr std::size_t kMaxKeyLength = 200;

// Identifies what a request asks for, so a reused key with another request is recognised.
std::string requestHash(const HttpRequest &request);

// Inside the request's transaction: instances sharing a PostgreSQL database handle one key one
// at a time, so a retry sent to another instance waits for the first answer and replays it.
void lockKey(Env &env, const std::string &userId, const std::string &key);
// The stored answer for this key, a 422 when the key was used for another request, or nothing.
std::optional<HttpResponse> lookup(
    Env &env, const std::string &userId, const std::string &key, const std::string &hash);
void remember(
    Env &env, const std::string &userId, const std::string &key, const std::string &hash, const HttpResponse &response);
void purgeExpired(Env &env);

} // namespace corvane::http::idempotency
