/*
 * Converts between UTF-8 and code points, finds a JSON object with a title in free text, and packs
 * text pieces into an event-stream body. The functions share no state. extractObject passes each
 * candidate text to titled, which decides whether it counts, and splitPieces cuts text into pieces
 * of the form eventStream takes.
 */
#include "domain/assistant/AssistantText.h"

#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace corvane::assistanttext {

namespace json = boost::json;

bool isBlank(char32_t c)
{
    return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::u32string fromUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the sequence length. Zero marks a byte that cannot
        // start a character, such as a stray continuation byte.
        const std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6               ? 2
            : (lead >> 4) == 0xE               ? 3
            : (lead >> 3) == 0x1E              ? 4
                                               : 0;
        if (length == 0 || i + length > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the first byte, then each further byte adds six. For E4 B8 AD
        // the mask is 0x0F, and the value grows from 0x4 to 0x138 to 0x4E2D.
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(valid ? c : 0xFFFD);
        // After a broken sequence only its first byte is skipped, so the characters behind it
        // survive: E4 41 42 gives U+FFFD, then A and B.
        i += valid ? length : 1;
    }
    return out;
}

std::string toUtf8(std::u32string_view text)
{
    std::string out;
    // Three bytes per character is what common Chinese characters need; four-byte ones may make
    // the string grow.
    out.reserve(text.size() * 3);
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// The text must be one JSON value from start to end, as parse reports trailing text as an error.
// Only the presence of `title` is checked, not its type.
std::optional<json::object> titled(std::string_view text)
{
    boost::system::error_code ec;
    json::value value = json::parse(text, ec);
    if (ec || !value.is_object() || !value.get_object().contains("title")) {
        return std::nullopt;
    }
    return std::move(value.get_object());
}

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::optional<json::object> extractObject(std::string_view text)
{
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    if (auto whole = titled(text)) {
        return whole;
    }
    // Once a fence is found its content decides the result, with no fall back to the brace scan.
    // The 7 skips the marker itself, and a fence that is not closed runs to the end of the text.
    if (const auto fence = text.find("```json"); fence != std::string_view::npos) {
        const auto start = fence + 7;
        const auto end = text.find("```", start);
        return titled(trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    }
    int depth = 0;
    std::optional<std::size_t> end;
    // Scans backwards, so closing braces raise the depth and opening ones lower it. In
    // `{"title":"x"} or {"n":1}` the last object has no title, so the scan goes on and returns the
    // first.
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == '}') {
            if (depth == 0) {
                end = i;
            }
            ++depth;
        } else if (text[i] == '{') {
            --depth;
            if (depth == 0 && end) {
                if (auto found = titled(text.substr(i, *end - i + 1))) {
                    return found;
                }
                end.reset();
            }
            // An opening brace without a partner must not leave the depth negative, or the next
            // closing brace would not be taken as an end.
            if (depth < 0) {
                depth = 0;
            }
        }
    }
    return std::nullopt;
}

// `bytes` must be at least 1, otherwise the position would not advance.
std::vector<std::string> splitPieces(std::string_view text, std::size_t bytes)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + bytes);
        // Extends the piece to the next character start, so it can exceed the limit slightly: with
        // a limit of 4, two three-byte characters stay together as 6 bytes.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        pieces.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

std::string eventStream(const std::vector<std::string> &pieces, const std::optional<std::string> &error)
{
    std::string body;
    for (const auto &piece : pieces) {
        // Serialising escapes line breaks inside the piece, so the blank line after it is the only
        // one that ends the event.
        body += "data: " + json::serialize(json::object {{"content", piece}}) + "\n\n";
    }
    if (error) {
        body += "data: " + json::serialize(json::object {{"error", *error}}) + "\n\n";
    }
    body += "data: [DONE]\n\n";
    return body;
}

} // namespace corvane::assistanttext
