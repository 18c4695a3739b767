#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/kernel/Env.h"

namespace corvane::reminders {

struct RunOutcome {
    // Notifications made.
    int made = 0;
    // Another runner of this deployment had the turn: nothing was looked at.
    bool turnTaken = false;
    // When the earliest reminder still waiting comes due (ms since the epoch), if any does.
    std::optional<std::int64_t> nextDueMs;
};

// Turns every active reminder whose time has come into one notification and marks it
// triggered. Reminders of done or trashed tasks wait; ones whose moment passed more than
// an hour ago are marked without a notification (news that old is noise).
RunOutcome runDue(Env &env);

// After a change that may bring the task's reminders forward (new times, a new reminder, the
// task reopened or restored): tells the scheduler when the earliest of them comes due.
void rearm(Env &env, const std::string &taskId);

// Inside an open transaction: whether this runner has the turn until the transaction ends
// (jobturns::take).
bool takeTurn(Env &env);

} // namespace corvane::reminders
