#pragma once

#include <cstdint>

#include "domain/kernel/Env.h"

namespace corvane::jobturns {

// Periodic jobs that one instance at a time may run; the values are advisory lock keys.
enum class Job : std::int32_t {
    Reminders = 0x72656d69, // "remi"
    GuestPurge = 0x67756573, // "gues"
};

// Inside an open transaction: whether this instance has `job`'s turn until the transaction
// ends. Instances sharing a PostgreSQL schema take turns; other schemas of the same database
// are other deployments and never wait on each other. Always true on SQLite (one instance).
bool take(Env &env, Job job);

} // namespace corvane::jobturns
