#pragma once

#include "domain/Env.h"

namespace corvane::reminders {

// Turns every active reminder whose time has come into one notification and marks it
// triggered. Reminders of done or trashed tasks wait; ones whose moment passed more than
// an hour ago are marked without a notification (news that old is noise). Returns the
// number of notifications made.
int runDue(Env &env);

} // namespace corvane::reminders
