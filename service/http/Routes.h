#pragma once

#include <vector>

#include "http/Route.h"

namespace corvane::http {

// Every endpoint of the API, relative to "/api/v1".
std::vector<Route> routeTable();

} // namespace corvane::http
