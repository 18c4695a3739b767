/*
 * Tests the check that turns a page's JSON description of an HTTP request into a typed request, or
 * into an error text. The accepted case shows what is normalised on the way: method, body encoding
 * and header list. The refused cases come from a table in which the entries depart from a plain
 * request to the scope's origin.
 */
#include "core/httprequest.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace corvane;

namespace {
const HttpScope kScope(QStringLiteral("https://svc.example"));

// The defaults describe a plain GET, so a case spells out just what matters to it. A JSON null
// body means there is no body.
QJsonObject request(
    const char *url, const char *method = "GET", QJsonArray headers = {}, QJsonValue body = QJsonValue::Null)
{
    return {{"url", url}, {"method", method}, {"headers", headers}, {"body", body}};
}
} // namespace

TEST(HttpRequestCheckTest, AcceptsRequestsInsideTheScope)
{
    // Lower-case `post` must come out as `POST`, and the base64 body must come out decoded.
    const HttpRequestCheck check = checkHttpRequest(
        request("https://svc.example/api/v1/tasks", "post",
            QJsonArray {QJsonArray {"Content-Type", "application/json"}, QJsonArray {"Authorization", "Bearer t"},
                QJsonArray {"Host", "evil"}, QJsonArray {"Content-Length", "1"}},
            QString::fromLatin1(QByteArray("{\"title\":\"x\"}").toBase64())),
        kScope);
    ASSERT_TRUE(check.request) << check.error.toStdString();
    EXPECT_EQ(check.request->method, QByteArray("POST"));
    EXPECT_EQ(check.request->body, QByteArray("{\"title\":\"x\"}"));
    ASSERT_EQ(check.request->headers.size(), 2); // Host and Content-Length belong to the HTTP stack
    EXPECT_EQ(check.request->headers[1].second, QByteArray("Bearer t"));
}

TEST(HttpRequestCheckTest, RefusesEverythingElse)
{
    struct Case {
        const char *name;
        QJsonObject json;
    };
    // The look-alike host begins with the full text of the scope, so a prefix comparison would let
    // it in. In the user info case `svc.example` is a user name and the host is `evil`. `eA==` is
    // valid base64 for `x`, so that case fails for having a body on a GET, not for its encoding.
    const Case cases[] = {
        {"other origin", request("https://evil.example/api")},
        {"look-alike host", request("https://svc.example.evil/api")},
        {"user info", request("https://svc.example@evil/api")},
        {"plain http", request("http://svc.example/api")},
        {"bad method", request("https://svc.example/api", "GE T")},
        {"CONNECT", request("https://svc.example/api", "CONNECT")},
        {"TRACE", request("https://svc.example/api", "trace")},
        {"header injection",
            request("https://svc.example/api", "GET", QJsonArray {QJsonArray {"X-A", "a\r\nHost: evil"}})},
        {"bad header name", request("https://svc.example/api", "GET", QJsonArray {QJsonArray {"X A", "a"}})},
        {"body on GET", request("https://svc.example/api", "GET", {}, QStringLiteral("eA=="))},
        {"body not base64", request("https://svc.example/api", "POST", {}, QStringLiteral("@@@"))},
        {"body not text", request("https://svc.example/api", "POST", {}, 5)},
    };
    for (const Case &c : cases) {
        const HttpRequestCheck check = checkHttpRequest(c.json, kScope);
        EXPECT_FALSE(check.request) << c.name;
        EXPECT_FALSE(check.error.isEmpty()) << c.name;
    }
}
