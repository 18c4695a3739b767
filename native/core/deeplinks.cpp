/*
 * Picks the app's own links out of a list of strings, remembers the latest ones and broadcasts
 * them to the windows.
 */
#include "deeplinks.h"

#include <QJsonArray>
#include <QUrl>

namespace corvane {

QStringList filterDeepLinks(const QStringList &candidates, const QString &scheme)
{
    QStringList links;
    for (const QString &candidate : candidates) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0)
            links << candidate;
    }
    return links;
}

DeepLinkHub::DeepLinkHub(WindowShell &shell, QString scheme)
    : m_shell(shell)
    , m_scheme(std::move(scheme))
{ }

QStringList DeepLinkHub::deliver(const QStringList &candidates)
{
    const QStringList links = filterDeepLinks(candidates, m_scheme);
    // A launch without links leaves the remembered ones in place and sends no event.
    if (links.isEmpty())
        return links;
    // Stored before the broadcast, so a listener that asks for current() already gets the new
    // links, which replace the old.
    m_current = links;
    m_shell.broadcast(kDeepLinkEvent, QJsonArray::fromStringList(links));
    return links;
}

} // namespace corvane
