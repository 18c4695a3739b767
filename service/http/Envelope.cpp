/*
 * Builds the JSON body of answers, an object with code, message and data. Domain errors get their
 * HTTP status from statusFor, and failure uses that number as the code as well. Success has two
 * ways in: one for a JSON value, which is serialized here, and one for text that is already JSON
 * and is only wrapped.
 */
#include "http/Envelope.h"

#include <boost/json/object.hpp>
#include <boost/json/serializer.hpp>

namespace corvane::http {

namespace json = boost::json;

namespace {

// json::serialize grows its string by resizing, which zero-fills and copies a large answer
// several times over; appending chunks to a reserved string copies each byte once.
std::string toText(const json::object &value)
{
    json::serializer serializer;
    // The serializer keeps only a pointer, so the value must stay alive and unchanged until the
    // loop ends. Each read returns a view into chunk that the next read overwrites, hence the
    // append straight away.
    serializer.reset(&value);
    std::string out;
    out.reserve(4096);
    char chunk[16384];
    while (!serializer.done()) {
        out.append(serializer.read(chunk, sizeof(chunk)));
    }
    return out;
}

} // namespace

int statusFor(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::BadRequest:
        return 400;
    case ErrorKind::Unauthorized:
        return 401;
    case ErrorKind::Forbidden:
        return 403;
    case ErrorKind::NotFound:
        return 404;
    case ErrorKind::Conflict:
        return 409;
    case ErrorKind::PayloadTooLarge:
        return 413;
    case ErrorKind::UnsupportedMediaType:
        return 415;
    case ErrorKind::Unprocessable:
        return 422;
    case ErrorKind::TooManyRequests:
        return 429;
    case ErrorKind::Internal:
        return 500;
    case ErrorKind::Upstream:
        return 502;
    case ErrorKind::Busy:
        return 503;
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so
    // compilers can warn when a new kind is left out.
    return 500;
}

HttpResponse envelope(int status, int code, const std::string &message, const json::value &data)
{
    json::object body {{"code", code}, {"message", message}, {"data", data}};
    HttpResponse response;
    response.status = status;
    response.body = toText(body);
    return response;
}

HttpResponse success(json::value data)
{
    // Built on the data's own storage, so a large answer is moved into place, not copied.
    json::object body(data.storage());
    // Room for all three members at once, so the object does not grow while they are added.
    body.reserve(3);
    body.emplace("code", 200);
    body.emplace("message", "success");
    body.emplace("data", std::move(data));
    HttpResponse response;
    response.body = toText(body);
    return response;
}

// The text is inserted unchecked and must be exactly one JSON value: "[1]" ends the body with
// "data":[1]}, while empty text would leave it invalid.
HttpResponse successWithJsonText(std::string_view dataJson)
{
    constexpr std::string_view kHead = R"({"code":200,"message":"success","data":)";
    HttpResponse response;
    response.body.reserve(kHead.size() + dataJson.size() + 1);
    response.body.append(kHead).append(dataJson).append("}");
    return response;
}

HttpResponse failure(const DomainError &error)
{
    const int status = statusFor(error.kind);
    HttpResponse response = envelope(status, status, error.message, nullptr);
    // Zero stands for no advice, and the header is left out. A Busy error with 5 gives status 503
    // and "Retry-After: 5".
    if (error.retryAfterSeconds > 0) {
        response.headers.emplace_back("Retry-After", std::to_string(error.retryAfterSeconds));
    }
    return response;
}

} // namespace corvane::http
