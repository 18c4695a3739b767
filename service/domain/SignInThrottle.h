#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/Env.h"
#include "domain/Result.h"

// Failed password sign-ins, counted per account and per client address in the database so
// that a restart forgives nothing. A few misses are free; then each one makes the next try
// wait longer, up to a temporary lock.
namespace corvane::signinthrottle {

struct Policy {
    int freeFailures;
    int lockAfter; // failures that lock for kLockMs
};

inline constexpr Policy kPerAccount {5, 10};
// Offices and campuses share addresses, so a client address gets more room.
inline constexpr Policy kPerClient {20, 40};
inline constexpr std::int64_t kLockMs = 15LL * 60 * 1000;
// Failures older than this, counted from the last one, are forgotten.
inline constexpr std::int64_t kForgetAfterMs = 60LL * 60 * 1000;

struct Key {
    std::string name; // "account:<address>" or "client:<ip>"
    Policy policy;
};

std::vector<Key> keysFor(const std::string &email, const std::string &clientAddress);

// The 429 to answer when any key still has to wait, else nothing.
std::optional<DomainError> check(Env &env, const std::vector<Key> &keys);
void recordFailure(Env &env, const std::vector<Key> &keys);
// A correct password forgives the account's misses; the client's stay until they age out.
void forgiveAccount(Env &env, const std::string &email);

void purgeExpired(Env &env);

} // namespace corvane::signinthrottle
