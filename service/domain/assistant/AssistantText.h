#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

// Text helpers of the assistant: code points for the Chinese rules, and the task draft found in
// a model's free-form answer.
namespace corvane::assistanttext {

// Decodes UTF-8 (request texts are checked already); a malformed byte becomes U+FFFD.
std::u32string fromUtf8(std::string_view text);
std::string toUtf8(std::u32string_view text);
// The blanks of JavaScript's \s (the app's date parser uses them), the ideographic space included.
bool isBlank(char32_t c);

// The last complete JSON object with a `title` in a model's answer: the whole text, else the
// first ```json fenced block, else the last balanced {...} that parses.
std::optional<boost::json::object> extractObject(std::string_view text);

// Pieces of at most about `bytes` bytes, never cutting a UTF-8 character.
std::vector<std::string> splitPieces(std::string_view text, std::size_t bytes);

// A Server-Sent Events body: one `data: {"content": piece}` line per piece, an error line
// `data: {"error": text}` when the stream failed, and `data: [DONE]` last.
std::string eventStream(const std::vector<std::string> &pieces, const std::optional<std::string> &error);

} // namespace corvane::assistanttext
