/*
 * Reads typed fields out of a JSON body and returns either the value or a bad-request error that
 * can go straight to the client. The require functions treat an absent field and an explicit null
 * alike, as missing. Text lengths are counted in UTF-8 code points, not bytes, so a limit means
 * the same for Chinese and English.
 */
#include "domain/Fields.h"

#include <algorithm>
#include <cmath>

namespace corvane::fields {

namespace json = boost::json;

// Counts the bytes that are not continuation bytes (10xxxxxx), so "你好", 6 bytes long, counts as 2.
// The input is assumed to be UTF-8 and is not validated.
std::size_t countChars(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

std::string truncateChars(std::string utf8, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The counter rises only on the first byte of a character, so the cut never splits one:
        // "你好" with a limit of 1 stops at index 3 and keeps "你".
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0U) != 0x80U && ++chars > maxChars) {
            utf8.resize(i);
            break;
        }
    }
    return utf8;
}

DomainError missing(std::string_view name)
{
    return badRequest("缺少字段 " + std::string(name));
}

DomainError wrongType(std::string_view name, std::string_view expected)
{
    return badRequest("字段 " + std::string(name) + " 必须是" + std::string(expected));
}

DomainError outOfRange(std::string_view name)
{
    return badRequest("字段 " + std::string(name) + " 超出允许范围");
}

namespace {

DomainError badLength(std::string_view name, std::size_t minChars, std::size_t maxChars)
{
    return badRequest("字段 " + std::string(name) + " 长度必须在 " + std::to_string(minChars) + " 到 "
        + std::to_string(maxChars) + " 个字符之间");
}

// Both length bounds are inclusive.
Result<std::string> checkString(
    const json::value &value, std::string_view name, std::size_t minChars, std::size_t maxChars)
{
    if (!value.is_string()) {
        return wrongType(name, "字符串");
    }
    const json::string &text = value.get_string();
    const std::size_t chars = countChars(text);
    if (chars < minChars || chars > maxChars) {
        return badLength(name, minChars, maxChars);
    }
    return std::string(text);
}

} // namespace

Result<std::string> requireString(
    const json::object &body, std::string_view name, std::size_t minChars, std::size_t maxChars)
{
    const json::value *value = body.if_contains(name);
    if (value == nullptr || value->is_null()) {
        return missing(name);
    }
    return checkString(*value, name, minChars, maxChars);
}

Result<std::optional<std::string>> optionalString(
    const json::object &body, std::string_view name, std::size_t minChars, std::size_t maxChars)
{
    const json::value *value = body.if_contains(name);
    // Only an absent field counts as "not given". An explicit null goes on to checkString and is
    // refused as the wrong type.
    if (value == nullptr) {
        return std::optional<std::string>();
    }
    auto text = checkString(*value, name, minChars, maxChars);
    if (!text) {
        return text.error();
    }
    return std::optional<std::string>(std::move(*text));
}

// Accepts a whole number however the JSON parser stored it: 3 and 3.0 both give 3, while 3.5 and
// the string "3" give nothing.
std::optional<std::int64_t> asInteger(const json::value &value)
{
    if (value.is_int64()) {
        return value.get_int64();
    }
    if (value.is_uint64()) {
        const std::uint64_t v = value.get_uint64();
        // Larger values have no signed 64-bit form.
        return v > static_cast<std::uint64_t>(INT64_MAX) ? std::nullopt : std::optional<std::int64_t>(v);
    }
    if (value.is_double()) {
        const double d = value.get_double();
        // Below 9.0e15, which is under 2^53, a double holds every whole number exactly, and the
        // cast cannot overflow.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

Result<std::int64_t> requireInt(const json::object &body, std::string_view name, std::int64_t min, std::int64_t max)
{
    const json::value *value = body.if_contains(name);
    if (value == nullptr || value->is_null()) {
        return missing(name);
    }
    const auto number = asInteger(*value);
    if (!number) {
        return wrongType(name, "整数");
    }
    if (*number < min || *number > max) {
        return outOfRange(name);
    }
    return *number;
}

Result<std::string> requireEmail(const json::object &body, std::string_view name)
{
    // The limit applies to the text as sent, so surrounding spaces count towards the 254
    // characters.
    auto text = requireString(body, name, 1, 254);
    if (!text) {
        return text.error();
    }
    std::string email = *text;
    // Treats the space and all control characters below it as blank, so tabs and line breaks are
    // trimmed too.
    const auto notSpace = [](unsigned char c) { return c > ' '; };
    email.erase(email.begin(), std::find_if(email.begin(), email.end(), notSpace));
    // base() of the reverse iterator points just past the last character kept, so the erase
    // removes only the trailing blanks.
    email.erase(std::find_if(email.rbegin(), email.rend(), notSpace).base(), email.end());
    std::transform(
        email.begin(), email.end(), email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = email.find('@');
    const bool wellFormed = at != std::string::npos && at > 0 && email.find('@', at + 1) == std::string::npos
        && email.find('.', at) != std::string::npos && email.back() != '.' && email[at + 1] != '.'
        && std::all_of(email.begin(), email.end(), [](unsigned char c) { return c > ' '; });
    if (!wellFormed) {
        return badRequest("邮箱格式不正确");
    }
    return email;
}

Result<std::string> requireCode(const json::object &body, std::string_view name)
{
    const json::value *value = body.if_contains(name);
    if (value == nullptr || value->is_null()) {
        return missing(name);
    }
    if (!value->is_string()) {
        return wrongType(name, "字符串");
    }
    const json::string &code = value->get_string();
    // The byte count is enough here, because only ASCII digits pass. The code stays a string, so
    // leading zeros survive.
    if (code.size() != 6 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return badRequest("请输入 6 位验证码");
    }
    return std::string(code);
}

Result<std::string> requirePassword(const json::object &body, std::string_view name)
{
    const json::value *value = body.if_contains(name);
    if (value == nullptr || value->is_null()) {
        return missing(name);
    }
    if (!value->is_string()) {
        return wrongType(name, "字符串");
    }
    // The password is neither trimmed nor changed, so spaces count and are kept. Six Chinese
    // characters satisfy the minimum although they take 18 bytes.
    const std::size_t chars = countChars(value->get_string());
    if (chars < 6) {
        return badRequest("密码至少 6 位");
    }
    if (chars > 128) {
        return badRequest("密码不能超过 128 位");
    }
    return std::string(value->get_string());
}

} // namespace corvane::fields
