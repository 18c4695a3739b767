#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"

// Failed password sign-ins, counted per account and per client address in the database so
// that a restart forgives nothing. A try counts as a miss from the moment it starts: a burst of
// parallel guesses, all checked at once, would otherwise pass the limit before any of them was
// counted. A few misses are free; then each one makes the next try wait longer, up to a
// temporary lock.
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

// The 429 to answer when any key still has to wait (nothing is counted then); else nothing, and
// this try is counted against every key before its password is checked.
std::optional<DomainError> begin(Env &env, const std::vector<Key> &keys);
// A try that checked nothing (the service was too busy) or found the right password is no miss.
void takeBack(Env &env, const std::vector<Key> &keys);
// A correct password forgives the account's misses; the client's stay until they age out.
void forgiveAccount(Env &env, const std::string &email);

void purgeExpired(Env &env);

} // namespace corvane::signinthrottle
