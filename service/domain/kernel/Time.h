#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::timeutil {

// Parses an ISO 8601 date-time with a zone ("Z" or "+08:00") or a plain date (midnight UTC).
std::optional<std::int64_t> parseIso(std::string_view text);
// Formats as the clients write timestamps: "2026-12-15T10:41:28.000Z".
std::string formatIso(std::int64_t ms);
// Normalises a valid timestamp text; nullopt when it is not one.
std::optional<std::string> normaliseIso(std::string_view text);
// The calendar day of a moment in the service's local time zone, "YYYY-MM-DD".
std::string localDayKey(std::int64_t ms);

} // namespace corvane::timeutil
