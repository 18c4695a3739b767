/*
 * Defines the origins the web UI may load from and compares URLs against them.
 */
#include "weborigin.h"

namespace corvane {

QUrl embeddedWebOrigin()
{
    return QUrl(QStringLiteral("corvane://app/"));
}

std::optional<QUrl> devServerOrigin(const QString &text)
{
    // Strict mode makes malformed text invalid instead of letting QUrl repair it.
    const QUrl url(text.isEmpty() ? QStringLiteral("http://localhost:5173/") : text, QUrl::StrictMode);
    const QString host = url.host().toLower();
    const bool loopback
        = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
    const QString path = url.path();
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !loopback || url.port() <= 0
        || !url.userInfo().isEmpty() || (!path.isEmpty() && path != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    // Rebuilt from the checked parts, so the result has the path "/" whether or not the text had
    // one.
    QUrl origin;
    origin.setScheme(QStringLiteral("http"));
    origin.setHost(host);
    origin.setPort(url.port());
    origin.setPath(QStringLiteral("/"));
    return origin;
}

bool isSameOrigin(const QUrl &origin, const QUrl &url)
{
    return url.scheme() == origin.scheme() && url.host() == origin.host() && url.port() == origin.port();
}

} // namespace corvane
