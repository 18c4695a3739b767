#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/Config.h"

namespace corvane::app {

// `corvane-service migrate --from sqlite:PATH --to postgresql://… [--uploads DIR]`: copies an
// embedded database, with its uploaded avatars, into an empty PostgreSQL database in one
// transaction. Progress goes to `err`, the summary to `out`. Answers the exit status: 0 copied,
// 1 refused or failed (nothing written), 2 bad arguments.
int runMigrateCommand(const std::vector<std::string> &args, const GetEnv &getEnv, std::ostream &out, std::ostream &err);

} // namespace corvane::app
