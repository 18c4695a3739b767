#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "domain/kernel/Result.h"

// Typed reads of request fields. Each failure names the field, so a client sees what to fix.
namespace corvane::fields {

std::size_t countChars(std::string_view utf8);
// The first maxChars characters of a UTF-8 text, never cutting one in half.
std::string truncateChars(std::string utf8, std::size_t maxChars);

// Whether a text may break lines: only long free texts (a task's description) may hold a tab
// or a line feed; every other control character is refused everywhere.
enum class Lines { Single, Multi };

// True when the text shows nothing: only white space (any Unicode space, U+3000, U+00A0, ...)
// and invisible characters (zero-width spaces and joiners, direction marks, fillers, ...).
bool isBlank(std::string_view utf8);
// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF). JSON bodies are
// checked by the parser; this is for header values.
bool isValidUtf8(std::string_view bytes);
// True when the text holds a C0 or C1 control character or DEL (tab and line feed allowed for
// Lines::Multi).
bool hasControlChars(std::string_view utf8, Lines lines);
// The rule every text read from a request passes: a 400 naming the field otherwise.
Status checkText(std::string_view name, std::string_view utf8, Lines lines = Lines::Single);
// The usual addr-spec form: a dot-atom local part of at most 64 characters, an ASCII domain
// of letter/digit/hyphen labels with at least one dot, 254 characters in all. Nothing that
// could end up as mail header syntax (angle brackets, commas, quotes, spaces, controls).
bool isValidEmail(std::string_view address);
// The same, but a one-label domain passes too: a sender such as "no-reply@localhost".
bool isValidSenderAddress(std::string_view address);
// "#RRGGBB" (hex digits in either case).
bool isHexColor(std::string_view color);

DomainError missing(std::string_view name);
DomainError wrongType(std::string_view name, std::string_view expected);
DomainError outOfRange(std::string_view name);

// Present and a string of minChars..maxChars characters that passes checkText.
Result<std::string> requireString(
    const boost::json::object &body, std::string_view name, std::size_t minChars, std::size_t maxChars);
// Absent gives nullopt; present must be a string of minChars..maxChars characters that
// passes checkText.
Result<std::optional<std::string>> optionalString(
    const boost::json::object &body, std::string_view name, std::size_t minChars, std::size_t maxChars);
// Present, an integer within min..max.
Result<std::int64_t> requireInt(
    const boost::json::object &body, std::string_view name, std::int64_t min, std::int64_t max);
// An integer from a JSON value (accepting 3.0 but not 3.5).
std::optional<std::int64_t> asInteger(const boost::json::value &value);

// Lower-cased e-mail address without surrounding spaces that passes isValidEmail, or a 400.
Result<std::string> requireEmail(const boost::json::object &body, std::string_view name = "email");
// Exactly six ASCII digits.
Result<std::string> requireCode(const boost::json::object &body, std::string_view name = "code");
// 6..128 characters, as the clients check.
Result<std::string> requirePassword(const boost::json::object &body, std::string_view name);

} // namespace corvane::fields
