#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "domain/Result.h"

// Typed reads of request fields. Each failure names the field, so a client sees what to fix.
namespace corvane::fields {

std::size_t countChars(std::string_view utf8);
// The first maxChars characters of a UTF-8 text, never cutting one in half.
std::string truncateChars(std::string utf8, std::size_t maxChars);

DomainError missing(std::string_view name);
DomainError wrongType(std::string_view name, std::string_view expected);
DomainError outOfRange(std::string_view name);

// Present and a string of minChars..maxChars characters.
Result<std::string> requireString(
    const boost::json::object &body, std::string_view name, std::size_t minChars, std::size_t maxChars);
// Absent gives nullopt; present must be a string of minChars..maxChars characters.
Result<std::optional<std::string>> optionalString(
    const boost::json::object &body, std::string_view name, std::size_t minChars, std::size_t maxChars);
// Present, an integer within min..max.
Result<std::int64_t> requireInt(
    const boost::json::object &body, std::string_view name, std::int64_t min, std::int64_t max);
// An integer from a JSON value (accepting 3.0 but not 3.5).
std::optional<std::int64_t> asInteger(const boost::json::value &value);

// Lower-cased, trimmed e-mail address, or a 400 naming the field.
Result<std::string> requireEmail(const boost::json::object &body, std::string_view name = "email");
// Exactly six ASCII digits.
Result<std::string> requireCode(const boost::json::object &body, std::string_view name = "code");
// 6..128 characters, as the clients check.
Result<std::string> requirePassword(const boost::json::object &body, std::string_view name);

} // namespace corvane::fields
