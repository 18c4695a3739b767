#pragma once

#include "domain/Env.h"

namespace corvane::reminders {

// Turns every active reminder whose time has come into one notification and marks it
// triggered. Reminders of done or trashed tasks wait; ones whose moment passed more than
// an hour ago are marked without a notification (news that old is noise). Returns the
// number of notifications made.
int runDue(Env &env);

// Inside an open transaction: whether this runner has the turn until the transaction ends.
// Instances sharing a PostgreSQL schema take turns; other schemas of the same database are
// other deployments and never wait on each other. Always true on SQLite.
bool takeTurn(Env &env);

} // namespace corvane::reminders
