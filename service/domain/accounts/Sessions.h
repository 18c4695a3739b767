#pragma once

#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

namespace corvane::sessions {

inline constexpr std::int64_t kAccessLifetimeMs = 60LL * 60 * 1000;
inline constexpr std::int64_t kRefreshLifetimeMs = 30LL * 24 * 60 * 60 * 1000;

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
    std::string sessionId;
};

// Who is calling: resolved from the bearer token by the auth middleware.
struct AuthContext {
    std::string userId;
    std::string sessionId;
    std::string role;
};

TokenPair create(Env &env, const std::string &userId, const std::string &deviceId, const std::string &deviceName);
std::optional<AuthContext> authenticate(Env &env, const std::string &accessToken);
// Whether the session still exists (it ends with a sign-out, a revocation or its expiry).
bool isLive(Env &env, const std::string &sessionId);
// Two windows may renew at once, and a lost answer is retried: within this time a rotated
// refresh token gets the pair its rotation answered.
inline constexpr std::int64_t kRenewalGraceMs = 30LL * 1000;

// Rotates the pair. A refresh token that was already used answers that rotation's pair again
// within kRenewalGraceMs, and after it revokes its whole session.
Result<TokenPair> refresh(Env &env, const std::string &refreshToken);

boost::json::object list(Env &env, const AuthContext &auth, std::int64_t limit);
Status revoke(Env &env, const AuthContext &auth, const std::string &sessionId);
void revokeOthers(Env &env, const AuthContext &auth);
void revokeAll(Env &env, const std::string &userId);

// Drops expired sessions and their rotated tokens.
void purgeExpired(Env &env);

} // namespace corvane::sessions
