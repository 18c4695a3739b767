// libFuzzer entry: request parsing and body validation, the code that sees untrusted bytes first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"
#include "domain/tasks/TaskFields.h"
#include "http/Compression.h"
#include "http/JsonBody.h"
#include "http/Multipart.h"
#include "http/Router.h"

namespace {

using namespace corvane;

// Built on the first call and kept for the whole run, so the table is not rebuilt for each input.
// The fixed segment "others" and the placeholder {sessionId} overlap on purpose at the same
// position: "/auth/sessions/others" fits both patterns.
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

// A broken rule is a finding, not a rejected input.
void require(bool holds)
{
    // Aborting ends the process, which libFuzzer reports as a crash together with the input that
    // caused it.
    if (!holds) {
        std::abort();
    }
}

// What an accepted address may never hold: anything that could become mail header syntax.
void checkAcceptedEmail(const std::string &email)
{
    // The address handed back must pass the validator itself, not just the text it was read from.
    // The 254 counts bytes.
    require(email.size() <= 254 && fields::isValidEmail(email));
    require(std::none_of(email.begin(), email.end(), [](char c) {
        // Plain char may be signed, and the test against 0x7F needs the value as 0 to 255. What
        // remains allowed is 0x21 to 0x7E without the five listed characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte >= 0x7F || c == '<' || c == '>' || c == ',' || c == '"' || c == ';';
    }));
}

// Accepted titles and texts: never blank titles, never control characters.
void checkAcceptedTask(const std::vector<taskfields::Assignment> &assignments)
{
    for (const auto &assignment : assignments) {
        // Values of another type give nullptr here and carry no text to check.
        const auto *text = std::get_if<std::string>(&assignment.value);
        if (text == nullptr) {
            continue;
        }
        const auto kind = assignment.field->kind;
        if (kind == taskfields::Kind::Title) {
            require(!fields::isBlank(*text));
        }
        if (kind == taskfields::Kind::Title || kind == taskfields::Kind::Text) {
            require(!fields::hasControlChars(*text, fields::Lines::Single));
        }
        if (kind == taskfields::Kind::MultilineText) {
            require(!fields::hasControlChars(*text, fields::Lines::Multi));
        }
    }
}

void fuzzJson(std::string_view bytes)
{
    http::HttpRequest request;
    request.headers.emplace_back("content-type", "application/json");
    request.body = std::string(bytes);
    // Input that is not acceptable JSON is an ordinary outcome, so it ends the run quietly.
    auto body = http::parseJsonBody(request);
    if (!body) {
        return;
    }
    // The readers below work on the same parsed body independently: one refusing it does not keep
    // the next from running.
    if (auto assignments = taskfields::readWritable(*body)) {
        checkAcceptedTask(*assignments);
    }
    if (auto email = fields::requireEmail(*body)) {
        checkAcceptedEmail(*email);
    }
    (void)fields::requireCode(*body);
    (void)fields::requirePassword(*body, "password");
    // Two layers: the outer one fails on an invalid name, the inner one is empty when there is
    // none. Both must hold before the double dereference.
    if (auto name = fields::optionalString(*body, "name", 1, 50); name && name->has_value()) {
        require(!fields::hasControlChars(**name, fields::Lines::Single));
    }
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
    // Without a first byte there is no selector to read, and size - 1 would wrap around to a huge
    // length.
    if (size == 0) {
        return 0;
    }
    // The first byte picks the target and the rest is its input. A first byte of 7 gives 7 % 5 =
    // 2, the router.
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 5) {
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
    case 3:
        (void)timeutil::parseIso(rest);
        (void)http::acceptsGzip(rest);
        break;
    default:
        // Raw bytes, not only the valid UTF-8 the JSON parser lets through. Multi-line texts
        // allow more, never less, than single-line ones.
        (void)fields::isBlank(rest);
        // Written as an implication: whatever is refused in multi-line text must be refused in
        // single-line text too.
        require(!fields::hasControlChars(rest, fields::Lines::Multi)
            || fields::hasControlChars(rest, fields::Lines::Single));
        (void)fields::isValidEmail(rest);
        break;
    }
    return 0;
}
