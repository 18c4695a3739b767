#include "domain/kernel/JobTurns.h"

#include "db/Database.h"

namespace corvane::jobturns {

bool take(Env &env, Job job)
{
    if (!env.db.capabilities().namedLocks) {
        return true; // one instance: its jobs run on one thread
    }
    // Advisory locks are database-wide: the schema in the key keeps deployments apart.
    auto lock = env.db.prepare("SELECT pg_try_advisory_xact_lock(?, hashtext(current_schema()))");
    lock.bind(1, static_cast<std::int64_t>(job)).step();
    return lock.getInt(0) != 0;
}

} // namespace corvane::jobturns
