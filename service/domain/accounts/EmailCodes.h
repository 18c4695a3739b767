#pragma once

#include <string>

#include <boost/json/object.hpp>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

namespace corvane::emailcodes {

inline constexpr std::int64_t kValidityMs = 10LL * 60 * 1000;
inline constexpr std::int64_t kCooldownMs = 60LL * 1000;
inline constexpr int kMaxFailedAttempts = 5;

// Issues and mails a new code; answers `sent` (true: handed over for delivery) and `cooldown` (seconds).
Result<boost::json::object> send(Env &env, const std::string &email, const std::string &clientAddress);

// Checks and consumes the code. A wrong guess is recorded even though the request fails.
Status consume(Env &env, const std::string &email, const std::string &code);

} // namespace corvane::emailcodes
