#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/Config.h"

namespace corvane::app {

// `corvane-service admin grant|revoke EMAIL [--data-dir DIR]`: gives or takes the
// administrator role of an existing account in the service's database. Answers the exit status.
int runAdminCommand(const std::vector<std::string> &args, const GetEnv &getEnv, std::ostream &out, std::ostream &err);

} // namespace corvane::app
