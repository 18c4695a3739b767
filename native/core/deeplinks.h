#pragma once

#include "windowshell.h"

#include <QStringList>

namespace corvane {

inline const QString kDeepLinkEvent = QStringLiteral("deep-link:urls");

// Keeps the URLs of the app's own scheme from a list (command line, handed-over
// launch); everything else is dropped.
QStringList filterDeepLinks(const QStringList &candidates, const QString &scheme);

// Remembers the current links and tells every window about new ones.
class DeepLinkHub {
public:
    DeepLinkHub(WindowShell &shell, QString scheme);

    // Returns the links that were kept.
    QStringList deliver(const QStringList &candidates);
    const QStringList &current() const { return m_current; }

private:
    WindowShell &m_shell;
    QString m_scheme;
    QStringList m_current;
};

} // namespace corvane
