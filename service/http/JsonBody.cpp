/*
 * Reads a request body as a JSON object, checking blankness, content type and size in that order,
 * so that the parser is not run on a body over the limit.
 */
#include "http/JsonBody.h"

#include <algorithm>

#include <boost/json/parse.hpp>

namespace corvane::http {

namespace json = boost::json;

namespace {

bool isJsonContentType(std::string_view value)
{
    // Parameters are cut off: "Application/JSON; charset=utf-8" becomes "application/json".
    // Without a semicolon, find gives npos and the whole value is kept.
    std::string lower(value.substr(0, value.find(';')));
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    lower.erase(std::remove(lower.begin(), lower.end(), ' '), lower.end());
    return lower == "application/json";
}

} // namespace

Result<json::object> parseJsonBody(const HttpRequest &request)
{
    const bool blank = std::all_of(request.body.begin(), request.body.end(),
        [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    // Tested before the content type, so a request without a body needs no such header and reads
    // as {}.
    if (blank) {
        return json::object();
    }
    const auto contentType = request.header("content-type");
    if (!contentType || !isJsonContentType(*contentType)) {
        return DomainError {ErrorKind::UnsupportedMediaType, "请求体必须是 JSON（Content-Type: application/json）"};
    }
    if (request.body.size() > kMaxJsonBody) {
        return DomainError {ErrorKind::PayloadTooLarge, "请求体过大"};
    }
    json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    boost::system::error_code ec;
    // With an error code passed in, malformed or too deeply nested input is reported through ec
    // instead of thrown.
    json::value value = json::parse(request.body, ec, json::storage_ptr(), options);
    if (ec) {
        return badRequest("请求体不是有效的 JSON");
    }
    if (!value.is_object()) {
        return badRequest("请求体必须是 JSON 对象");
    }
    return std::move(value.get_object());
}

} // namespace corvane::http
