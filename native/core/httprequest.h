#pragma once

#include "permissions.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <optional>

namespace corvane {

struct HttpRequestSpec {
    QByteArray method;
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct HttpRequestCheck {
    std::optional<HttpRequestSpec> request;
    QString error; // set when the request is refused
};

// Checks a request from the web UI ({url, method, headers: [[name, value]...], body: base64})
// against the HTTP scope; nothing outside it is ever sent.
HttpRequestCheck checkHttpRequest(const QJsonObject &json, const HttpScope &scope);

} // namespace corvane
