/*
 * Turns the page's JSON description of a request into a checked HttpRequestSpec, or into an error
 * text. The checks run in order of URL, method, headers and body, and the first failure ends them,
 * so a spec is returned only when all have passed.
 */
#include "httprequest.h"

#include <QJsonArray>
#include <QSet>

namespace corvane {

namespace {
bool isToken(const QByteArray &text)
{
    static const QByteArray separators = "()<>@,;:\\\"/[]?={} \t";
    if (text.isEmpty())
        return false;
    // The cast makes bytes from 0x80 up, as in UTF-8 letters, compare as large values, so they
    // fail the upper bound.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && !separators.contains(c);
    });
}

bool isHeaderValue(const QByteArray &text)
{
    // A line break would end the header early and let the rest of the value pass as another
    // header.
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Set by the HTTP stack itself; a page must not steer them.
bool isManagedHeader(const QByteArray &lowerName)
{
    static const QSet<QByteArray> managed = {"host", "content-length", "connection", "transfer-encoding", "keep-alive",
        "upgrade", "te", "trailer", "proxy-authorization"};
    return managed.contains(lowerName);
}

HttpRequestCheck refuse(const QString &error)
{
    return {std::nullopt, error};
}
} // namespace

HttpRequestCheck checkHttpRequest(const QJsonObject &json, const HttpScope &scope)
{
    HttpRequestSpec spec;
    spec.url = json.value(QStringLiteral("url")).toString();
    if (!scope.allows(spec.url))
        return refuse(QStringLiteral("url not allowed on the configured scope: ") + spec.url);

    // A missing or non-string method becomes GET.
    spec.method = json.value(QStringLiteral("method")).toString(QStringLiteral("GET")).toUtf8();
    static const QSet<QByteArray> standard = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    // Standard names are normalised, "post" to "POST"; other methods keep their spelling because
    // HTTP methods are case-sensitive.
    if (standard.contains(spec.method.toUpper()))
        spec.method = spec.method.toUpper();
    // Compared in upper case, so "trace" is refused as well.
    static const QSet<QByteArray> forbidden = {"CONNECT", "TRACE", "TRACK"};
    if (!isToken(spec.method) || forbidden.contains(spec.method.toUpper()))
        return refuse(QStringLiteral("invalid HTTP method"));

    for (const QJsonValue &pair : json.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray header = pair.toArray();
        const QByteArray name = header.at(0).toString().toUtf8();
        const QByteArray value = header.at(1).toString().toUtf8();
        // An entry that is not an array, or lacks a name, reads as an empty name here and is
        // refused by isToken().
        if (header.size() != 2 || !isToken(name) || !isHeaderValue(value))
            return refuse(QStringLiteral("invalid HTTP header"));
        // Managed headers are dropped silently; the request itself still goes ahead.
        if (!isManagedHeader(name.toLower()))
            spec.headers.append({name, value});
    }

    // Absent and null both mean no body. A string must be strict base64, and any other type is
    // refused.
    const QJsonValue body = json.value(QStringLiteral("body"));
    if (body.isString()) {
        const auto decoded
            = QByteArray::fromBase64Encoding(body.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return refuse(QStringLiteral("invalid request body encoding"));
        spec.body = *decoded;
    } else if (!body.isUndefined() && !body.isNull()) {
        return refuse(QStringLiteral("invalid request body encoding"));
    }
    // The method is already normalised here, so "get" is caught too. An empty body string decodes
    // to nothing and passes.
    if (!spec.body.isEmpty() && (spec.method == "GET" || spec.method == "HEAD"))
        return refuse(QStringLiteral("GET and HEAD requests cannot have a body"));
    return {spec, {}};
}

} // namespace corvane
