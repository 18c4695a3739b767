#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/Route.h"

namespace corvane::http {

struct RouteMatch {
    enum class Outcome { Found, NotFound, MethodNotAllowed, BadParam };
    Outcome outcome = Outcome::NotFound;
    const Route *route = nullptr;
    std::map<std::string, std::string> params;
    std::string badParam;
};

class Router {
public:
    explicit Router(std::vector<Route> routes);
    // The most specific route for the path (literal segments beat parameters).
    RouteMatch match(std::string_view method, std::string_view path) const;

private:
    struct Compiled {
        Route route;
        std::vector<std::string> segments;
        int literals = 0;
    };
    std::vector<Compiled> m_routes;
};

std::vector<std::string> splitPath(std::string_view path);
// Ids made by this service or by the client's offline layer: letters, digits, '-' and '_'.
bool isValidIdSegment(std::string_view segment);

} // namespace corvane::http
