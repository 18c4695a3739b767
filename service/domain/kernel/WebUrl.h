#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small helpers for the absolute http(s) URLs this service hands out or is given.
namespace corvane::weburl {

struct Origin {
    std::string scheme; // "http" or "https"
    std::string host; // lower-case; an IPv6 address in brackets
    std::uint16_t port = 0; // the explicit port, else the scheme's default
    bool loopback = false;
};

// The origin of an absolute http(s) URL with a host; nullopt for anything else.
std::optional<Origin> originOf(std::string_view url);
// Same scheme, host and port. Loopback hosts count as one host: a browser on this machine
// reaches a local service as 127.0.0.1, localhost or [::1] alike.
bool sameOrigin(const Origin &a, const Origin &b);

// Percent-encodes everything but the unreserved characters, for a query value.
std::string encodeComponent(std::string_view value);
// `url` (absolute, already checked) with name=value added to its query, before any fragment.
std::string withQueryParam(std::string_view url, std::string_view name, std::string_view value);

} // namespace corvane::weburl
