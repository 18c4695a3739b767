/*
 * Checks request fields and turns them into typed values. The readers look a field up in the JSON
 * body, then test its presence, its type and its length, range or form, and the first failure is
 * returned as an error instead of a value. Text lengths count code points, not bytes, and the
 * tests for blank and control characters share one lenient decoder, while isValidUtf8() decodes
 * strictly on its own. Nothing is stored between calls.
 */
#include "domain/kernel/Fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace corvane::fields {

namespace json = boost::json;

namespace {

// Neither invisible nor a control character by the tests below, so a malformed sequence counts as
// visible text.
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kMaxEmailChars = 254;
constexpr std::size_t kMaxLocalPartChars = 64;
constexpr std::size_t kMaxDomainLabelChars = 63;

// The character starting at text[i], advancing i past it. Bodies come from the JSON parser and
// are valid UTF-8; anything else still decodes to some character, never past the end.
char32_t nextChar(std::string_view text, std::size_t &i)
{
    // The caller must make sure that i is within the text; at least this one byte is consumed, so
    // loops over a text end.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    // Number of continuation bytes the lead byte announces. A stray continuation byte (0x80 to
    // 0xBF) announces none and is replaced by itself.
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || lead > 0xF4) {
        return kReplacement;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. For E3 80 80 that is 3, then 0xC0, then 0x3000.
    char32_t c = lead & (0x3FU >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that does not fit is not consumed, so the next call starts on it: E3 followed
        // by "A" gives the replacement character and then "A".
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            return kReplacement;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3FU);
    }
    return c;
}

// White space, default-ignorable characters (zero-width, direction marks, variation
// selectors, tags) and the fillers that render as nothing (Hangul fillers, Braille blank).
bool isInvisible(char32_t c)
{
    // Both ends of a range are included. The array size must equal the number of rows: a spare
    // slot would be filled with {0, 0} and make NUL count as invisible.
    static constexpr std::array<std::pair<char32_t, char32_t>, 24> kRanges {{
        {0x0009, 0x000D},
        {0x0020, 0x0020},
        {0x0085, 0x0085},
        {0x00A0, 0x00A0},
        {0x00AD, 0x00AD},
        {0x034F, 0x034F},
        {0x061C, 0x061C},
        {0x115F, 0x1160},
        {0x1680, 0x1680},
        {0x17B4, 0x17B5},
        {0x180B, 0x180F},
        {0x2000, 0x200F},
        {0x2028, 0x202F},
        {0x205F, 0x206F},
        {0x2800, 0x2800},
        {0x3000, 0x3000},
        {0x3164, 0x3164},
        {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF},
        {0xFFA0, 0xFFA0},
        {0xFFF0, 0xFFF8},
        {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A},
        {0xE0000, 0xE0FFF},
    }};
    return std::any_of(
        kRanges.begin(), kRanges.end(), [c](const auto &range) { return c >= range.first && c <= range.second; });
}

bool isControl(char32_t c, Lines lines)
{
    // Carriage return is not exempt, so a text with "\r\n" line ends is refused even for
    // Lines::Multi.
    if (lines == Lines::Multi && (c == '\t' || c == '\n')) {
        return false;
    }
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isAsciiAlnum(char c)
{
    // Plain ranges rather than std::isalnum(), so the answer does not depend on the locale and
    // bytes outside ASCII are refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext: what a local part may hold without quoting.
bool isAtext(char c)
{
    // The dot is not in this set; isAddress() admits it separately because its position matters.
    return isAsciiAlnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool isDomainLabel(std::string_view label)
{
    // The test for an empty label comes first, as front() and back() need at least one character.
    return !label.empty() && label.size() <= kMaxDomainLabelChars && label.front() != '-' && label.back() != '-'
        && std::all_of(label.begin(), label.end(), [](char c) { return isAsciiAlnum(c) || c == '-'; });
}

// An addr-spec of a dot-atom local part and letter/digit/hyphen labels; `dottedDomain` asks for two
// labels at least.
bool isAddress(std::string_view address, bool dottedDomain)
{
    // Splits at the first "@"; a second one ends up in the domain, where no label may hold it.
    const auto at = address.find('@');
    // Sizes here are bytes, which equal characters for any address that passes, since everything
    // accepted below is ASCII.
    if (address.size() > kMaxEmailChars || at == std::string_view::npos) {
        return false;
    }
    const std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at + 1);
    const bool localOk = !local.empty() && local.size() <= kMaxLocalPartChars && local.front() != '.'
        && local.back() != '.' && local.find("..") == std::string_view::npos
        && std::all_of(local.begin(), local.end(), [](char c) { return c == '.' || isAtext(c); });
    if (!localOk || (dottedDomain && domain.find('.') == std::string_view::npos)) {
        return false;
    }
    // Takes the domain apart label by label; without a further dot, substr() yields the whole
    // rest. An empty domain, a doubled dot or a trailing dot leaves an empty label, which is
    // refused.
    for (;;) {
        const auto dot = domain.find('.');
        if (!isDomainLabel(domain.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        domain.remove_prefix(dot + 1);
    }
}

} // namespace

bool isBlank(std::string_view utf8)
{
    // nextChar() moves i on, so the loop has no step of its own. An empty text is blank.
    for (std::size_t i = 0; i < utf8.size();) {
        if (!isInvisible(nextChar(utf8, i))) {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the
        // refusal. That is why the overlong test below needs no case for length 2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07U;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its bytes are read.
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            value = (value << 6U) | (next & 0x3FU);
        }
        // The smallest values that need three and four bytes. E0 80 AF, for example, decodes to
        // 0x2F and is refused as overlong; ED A0 80 gives 0xD800, a surrogate, and F4 90 80 80
        // gives 0x110000, past the last code point.
        const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool hasControlChars(std::string_view utf8, Lines lines)
{
    // Works on decoded characters because C1 controls take two bytes in UTF-8, and their byte
    // values also occur inside ordinary characters.
    for (std::size_t i = 0; i < utf8.size();) {
        if (isControl(nextChar(utf8, i), lines)) {
            return true;
        }
    }
    return false;
}

Status checkText(std::string_view name, std::string_view utf8, Lines lines)
{
    if (hasControlChars(utf8, lines)) {
        return badRequest("字段 " + std::string(name) + " 不能包含控制字符");
    }
    return Ok {};
}

bool isHexColor(std::string_view color)
{
    // The size test guards the access to color[0]. The lambda takes unsigned char because
    // std::isxdigit() is undefined for negative values.
    return color.size() == 7 && color[0] == '#'
        && std::all_of(color.begin() + 1, color.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool isValidEmail(std::string_view address)
{
    return isAddress(address, true);
}

bool isValidSenderAddress(std::string_view address)
{
    return isAddress(address, false);
}

std::size_t countChars(std::string_view utf8)
{
    // Counts the bytes that do not continue a character, so "é" with its two bytes is 1. These are
    // code points: an emoji joined from several counts as several.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

std::string truncateChars(std::string utf8, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The count rises only on the first byte of a character, and the cut falls just before the
        // one that exceeds the limit. "añb" with a limit of 2 is cut at byte 3, leaving "añ".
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

Result<std::string> checkString(
    const json::value &value, std::string_view name, std::size_t minChars, std::size_t maxChars)
{
    // A JSON null also ends here when it comes from optionalString(); requireString() reports it
    // as missing before.
    if (!value.is_string()) {
        return wrongType(name, "字符串");
    }
    const json::string &text = value.get_string();
    const std::size_t chars = countChars(text);
    // Both bounds are allowed values. A text of spaces alone passes if its length fits; whether it
    // shows anything is for isBlank() to tell.
    if (chars < minChars || chars > maxChars) {
        return badLength(name, minChars, maxChars);
    }
    // Uses the default, Lines::Single, so tabs and line feeds are refused in fields read this way.
    if (auto ok = checkText(name, text); !ok) {
        return ok.error();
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
    // Only an absent field gives nullopt; an explicit null goes on to checkString() and fails as a
    // wrong type.
    if (value == nullptr) {
        return std::optional<std::string>();
    }
    auto text = checkString(*value, name, minChars, maxChars);
    if (!text) {
        return text.error();
    }
    return std::optional<std::string>(std::move(*text));
}

std::optional<std::int64_t> asInteger(const json::value &value)
{
    if (value.is_int64()) {
        return value.get_int64();
    }
    if (value.is_uint64()) {
        const std::uint64_t v = value.get_uint64();
        // Larger values do not fit the signed result and would turn negative if converted.
        return v > static_cast<std::uint64_t>(INT64_MAX) ? std::nullopt : std::optional<std::int64_t>(v);
    }
    if (value.is_double()) {
        const double d = value.get_double();
        // The bound lies just under 2^53, below which a double holds every whole number exactly,
        // and it keeps the cast in range. So 3.0 gives 3, while 1e16 gives nothing, although the
        // same number held as an integer is accepted.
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
    // A fraction, or an integer too large for 64 signed bits, is reported as a wrong type, not as
    // out of range.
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
    // The length is checked before trimming, so surrounding spaces count towards the limit.
    auto text = requireString(body, name, 1, kMaxEmailChars);
    if (!text) {
        return text.error();
    }
    std::string email = *text;
    // For a text of spaces alone the search finds nothing and the erase empties the string, which
    // isValidEmail() then refuses.
    email.erase(0, email.find_first_not_of(' '));
    email.erase(email.find_last_not_of(' ') + 1);
    std::transform(
        email.begin(), email.end(), email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!isValidEmail(email)) {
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
    // Size in bytes is enough here, as the digits are one byte each. The code stays text, so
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
    // Tabs and line feeds are refused too, and before the length is looked at.
    if (auto ok = checkText(name, value->get_string()); !ok) {
        return ok.error();
    }
    // Characters, not bytes: six Chinese characters pass although they take 18 bytes.
    const std::size_t chars = countChars(value->get_string());
    if (chars < 6) {
        return badRequest("密码至少 6 位");
    }
    if (chars > 128) {
        return badRequest("密码不能超过 128 位");
    }
    // Returned exactly as sent, without trimming or case folding, so spaces at either end are part
    // of the password.
    return std::string(value->get_string());
}

} // namespace corvane::fields
