/*
 * Finds one named field in a multipart body that is already in memory and returns a view of its
 * content. The boundary comes from the Content-Type header; the parts are then walked in order,
 * and the first whose headers name the field wins. Nothing is copied, so the result is valid only
 * while the request's body lives unchanged. A malformed part ends the walk with the same error as
 * a missing field.
 */
#include "http/Multipart.h"

#include <algorithm>

namespace corvane::http {

namespace {

std::string lower(std::string_view text)
{
    // The copy keeps the length of the input, so an offset found in it also fits the original
    // text.
    std::string out(text);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> boundaryOf(std::string_view contentType)
{
    if (!lower(contentType).starts_with("multipart/form-data")) {
        return std::nullopt;
    }
    const auto at = lower(contentType).find("boundary=");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Cut from the original text, not the lowered copy, because boundaries are case-sensitive; 9
    // is the length of "boundary=". A value of "AbC"; x=1 loses everything from the semicolon,
    // then its quotes, leaving AbC.
    std::string boundary(contentType.substr(at + 9));
    boundary = boundary.substr(0, boundary.find(';'));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
        boundary = boundary.substr(1, boundary.size() - 2);
    }
    if (boundary.empty() || boundary.size() > 200) {
        return std::nullopt;
    }
    return boundary;
}

// Whether a part's headers name the wanted field: name="field" in Content-Disposition.
bool namesField(std::string_view headers, std::string_view field)
{
    // Header lines are lowered before the comparison but this string is not, so callers must pass
    // the field name in lower case.
    const std::string wanted = "name=\"" + std::string(field) + "\"";
    for (std::size_t start = 0; start < headers.size();) {
        const std::size_t end = std::min(headers.find("\r\n", start), headers.size());
        const std::string line = lower(headers.substr(start, end - start));
        if (line.starts_with("content-disposition:")) {
            // "; name=" so that filename="..." never counts.
            return line.find("; " + wanted) != std::string::npos || line.find(";" + wanted) != std::string::npos;
        }
        start = end + 2;
    }
    return false;
}

} // namespace

Result<std::string_view> multipartField(const HttpRequest &request, std::string_view field)
{
    const auto contentType = request.header("content-type");
    const auto boundary = contentType ? boundaryOf(*contentType) : std::nullopt;
    if (!boundary) {
        return DomainError {ErrorKind::UnsupportedMediaType, "请求体必须是 multipart/form-data"};
    }
    const std::string delimiter = "--" + *boundary;
    const std::string_view body = request.body;
    std::size_t position = body.find(delimiter);
    while (position != std::string_view::npos) {
        std::size_t partStart = position + delimiter.size();
        if (body.substr(partStart, 2) == "--") {
            break; // closing delimiter
        }
        if (body.substr(partStart, 2) != "\r\n") {
            break;
        }
        partStart += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", partStart);
        if (headersEnd == std::string_view::npos) {
            break;
        }
        // The line break before a delimiter belongs to the delimiter, not to the content.
        // Searching right after the blank line lets an empty field match with length 0.
        const std::size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
        if (next == std::string_view::npos) {
            break;
        }
        if (namesField(body.substr(partStart, headersEnd - partStart), field)) {
            return body.substr(headersEnd + 4, next - headersEnd - 4);
        }
        // Skips that line break, so position again points at the delimiter's first dash, as after
        // the initial find.
        position = next + 2;
    }
    return badRequest("缺少表单字段 " + std::string(field));
}

} // namespace corvane::http
