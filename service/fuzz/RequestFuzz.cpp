// libFuzzer entry: request parsing and body validation, the code that sees untrusted bytes first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/Fields.h"
#include "domain/TaskFields.h"
#include "domain/Time.h"
#include "http/Compression.h"
#include "http/JsonBody.h"
#include "http/Multipart.h"
#include "http/Router.h"

namespace {

using namespace corvane;

http::Router &router()
{
    static http::Router instance({
        {"GET", "/tasks", http::Access::User},
        {"PATCH", "/tasks/{taskId}", http::Access::User},
        {"DELETE", "/tasks/{taskId}/reminders/{reminderId}", http::Access::User},
        {"DELETE", "/auth/sessions/others", http::Access::User},
        {"DELETE", "/auth/sessions/{sessionId}", http::Access::User},
    });
    return instance;
}

void fuzzJson(std::string_view bytes)
{
    http::HttpRequest request;
    request.headers.emplace_back("content-type", "application/json");
    request.body = std::string(bytes);
    auto body = http::parseJsonBody(request);
    if (!body) {
        return;
    }
    (void)taskfields::readWritable(*body);
    (void)fields::requireEmail(*body);
    (void)fields::requireCode(*body);
    (void)fields::requirePassword(*body, "password");
    (void)fields::optionalString(*body, "name", 1, 50);
}

void fuzzMultipart(std::string_view bytes)
{
    http::HttpRequest request;
    request.headers.emplace_back("content-type", "multipart/form-data; boundary=XyZ");
    request.body = std::string(bytes);
    (void)http::multipartField(request, "avatar");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        fuzzJson(rest);
        break;
    case 1:
        fuzzMultipart(rest);
        break;
    case 2:
        (void)router().match("DELETE", rest);
        (void)router().match("PATCH", rest);
        break;
    default:
        (void)timeutil::parseIso(rest);
        (void)http::acceptsGzip(rest);
        break;
    }
    return 0;
}
