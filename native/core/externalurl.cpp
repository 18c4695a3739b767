/*
 * Decides whether a URL may be opened outside the app; an empty result means yes, a text says why
 * not.
 */
#include "externalurl.h"

namespace corvane {

std::optional<QString> checkExternalUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return QStringLiteral("invalid URL");
    if (scheme == QLatin1String("mailto"))
        return std::nullopt;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return std::nullopt;
    return QStringLiteral("refusing to open URL with scheme '%1'").arg(scheme);
}

} // namespace corvane
