#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane {

// Glob with "*" as the only wildcard, matching any run of characters.
bool globMatches(const QString &pattern, const QString &text);

// Which platform operations which windows may call.
class PermissionTable {
public:
    static PermissionTable fromJson(const QJsonObject &capability);

    bool allows(const QString &windowLabel, const QString &operation) const;
    const QStringList &windowPatterns() const { return m_windowPatterns; }

private:
    QStringList m_windowPatterns;
    QSet<QString> m_operations;
};

// The HTTP client may reach exactly the service origin followed by "/".
class HttpScope {
public:
    explicit HttpScope(const QString &serviceBaseUrl);

    bool allows(const QString &url) const;
    const QString &origin() const { return m_origin; }

private:
    QString m_origin; // empty when the configured URL is unusable: nothing is allowed
    QString m_scheme;
    QString m_host;
    int m_port = -1;
};

} // namespace corvane
