#pragma once

#include <cstdint>
#include <string>

#include "domain/accounts/Sessions.h"
#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// Guest accounts: one per device, made on first use without any proof of anything, so making
// them is bounded per client address, and the ones never used are dropped again.
namespace corvane::guests {

inline constexpr int kNewPerClientPerHour = 30;
// By then no token of the guest's own is valid any more (the refresh token's lifetime).
inline constexpr std::int64_t kUnusedForMs = sessions::kRefreshLifetimeMs;

// The device's guest account; a new one only while the client address has made fewer than
// kNewPerClientPerHour in the last hour.
Result<std::string> forDevice(Env &env, const std::string &deviceId, const std::string &clientAddress);

// Drops guest accounts made, and last signed in to, over kUnusedForMs ago that hold nothing: no
// task (trash included), list, pomodoro, notification or assistant preference, and the nickname
// and avatar a guest starts with. Answers how many went. Instances sharing a database take turns.
std::int64_t purgeUnused(Env &env);

} // namespace corvane::guests
