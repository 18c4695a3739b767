#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::http {

// An IP address in one spelling ("::ffff:10.0.0.1" is "10.0.0.1"); nothing for other text.
std::optional<std::string> normaliseAddress(const std::string &text);

// Who sent a request. Behind reverse proxies the service was told to trust, the client is the
// right-most address of X-Forwarded-For (every such field, in order) that is not one of those
// proxies (the left part of the header is whatever the client wrote); from anywhere else the
// header is ignored, so a client cannot pick the address its limits are counted under.
std::string clientAddress(const std::string &peer, const std::vector<std::pair<std::string, std::string>> &headers,
    const std::vector<std::string> &trustedProxies);

} // namespace corvane::http
