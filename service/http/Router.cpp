/*
 * Splits paths into segments and picks the route that fits a request. Patterns are split once, at
 * construction; a lookup then splits the request path and compares it with every pattern of the
 * same segment count. The method is checked only after the path fits, which is what separates
 * MethodNotAllowed from NotFound. Parameter values are validated last, on the chosen route alone.
 */
#include "http/Router.h"

#include <algorithm>

namespace corvane::http {

std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        // Empty segments are dropped: "/tasks//a/" gives "tasks" and "a", and "/" gives an empty
        // list. Code that calls front() on a segment relies on this.
        if (end > start) {
            segments.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

bool isValidIdSegment(std::string_view segment)
{
    return !segment.empty() && segment.size() <= 64 && std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

Router::Router(std::vector<Route> routes)
{
    for (auto &route : routes) {
        Compiled compiled {route, splitPath(route.pattern), 0};
        // Counts the fixed segments as the measure of specificity: "/tasks/{taskId}/restore"
        // scores 2.
        compiled.literals = static_cast<int>(std::count_if(
            compiled.segments.begin(), compiled.segments.end(), [](const std::string &s) { return s.front() != '{'; }));
        m_routes.push_back(std::move(compiled));
    }
}

RouteMatch Router::match(std::string_view method, std::string_view path) const
{
    const auto segments = splitPath(path);
    RouteMatch best;
    int bestLiterals = -1;
    bool pathMatched = false;
    for (const auto &candidate : m_routes) {
        if (candidate.segments.size() != segments.size()) {
            continue;
        }
        std::map<std::string, std::string> params;
        bool matches = true;
        for (std::size_t i = 0; i < segments.size() && matches; ++i) {
            const std::string &expected = candidate.segments[i];
            if (expected.front() == '{') {
                // Strips the braces, so "{taskId}" is stored under "taskId".
                params[expected.substr(1, expected.size() - 2)] = segments[i];
            } else {
                matches = expected == segments[i];
            }
        }
        if (!matches) {
            continue;
        }
        pathMatched = true;
        // With the strict comparison, the earlier table entry wins a tie. GET /tasks/trash scores
        // 2 against 1 for "/tasks/{taskId}", whatever their order.
        if (candidate.route.method != method || candidate.literals <= bestLiterals) {
            continue;
        }
        // Points into m_routes, so the router must outlive the match.
        best.route = &candidate.route;
        best.params = std::move(params);
        bestLiterals = candidate.literals;
    }
    if (best.route == nullptr) {
        best.outcome = pathMatched ? RouteMatch::Outcome::MethodNotAllowed : RouteMatch::Outcome::NotFound;
        return best;
    }
    // Checked after the choice, so a malformed id is reported as BadParam and not as an unknown
    // path.
    for (const auto &[name, value] : best.params) {
        if (!isValidIdSegment(value)) {
            best.outcome = RouteMatch::Outcome::BadParam;
            best.badParam = name;
            return best;
        }
    }
    best.outcome = RouteMatch::Outcome::Found;
    return best;
}

} // namespace corvane::http
