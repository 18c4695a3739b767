/*
 * Decides what a window may call and which URLs the HTTP client may reach. Both checks deny by
 * default: an empty table or an unusable base URL allows nothing. A call needs a listed operation
 * and a matching window label, while a URL has to pass a textual comparison with the origin and
 * then a comparison of its parsed parts.
 */
#include "permissions.h"

#include <QJsonArray>
#include <QUrl>

namespace corvane {

// `star` is the position of the last wildcard seen and `resume` the end of the text it has
// swallowed so far. Returning to the latest star alone is enough, because an earlier one could
// gain nothing by taking more.
bool globMatches(const QString &pattern, const QString &text)
{
    // Iterative wildcard match with single-star backtracking.
    qsizetype p = 0, t = 0, star = -1, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star >= 0) {
            // Let the star take one more character and retry what follows it: "*ab" against "aab"
            // fails at the second "a", resumes from index 1 and then matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Leftover stars match nothing at all, so "main*" accepts "main".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

PermissionTable PermissionTable::fromJson(const QJsonObject &capability)
{
    // Missing or mistyped lists read as empty arrays, which leaves a table that allows nothing.
    PermissionTable table;
    for (const QJsonValue &window : capability.value(QStringLiteral("windows")).toArray())
        table.m_windowPatterns << window.toString();
    for (const QJsonValue &operation : capability.value(QStringLiteral("permissions")).toArray())
        table.m_operations.insert(operation.toString());
    return table;
}

bool PermissionTable::allows(const QString &windowLabel, const QString &operation) const
{
    // Operations are compared literally; wildcards work in window patterns only.
    if (!m_operations.contains(operation))
        return false;
    for (const QString &pattern : m_windowPatterns) {
        if (globMatches(pattern, windowLabel))
            return true;
    }
    return false;
}

namespace {
bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}
} // namespace

HttpScope::HttpScope(const QString &serviceBaseUrl)
{
    QString base = serviceBaseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return;
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    // Unencrypted HTTP is accepted only for the local machine.
    const bool loopbackHttp = scheme == QLatin1String("http") && isLoopbackHost(url.host());
    if (!secure && !loopbackHttp)
        return;
    m_scheme = scheme;
    m_host = url.host().toLower();
    // The default port is made explicit, so allows() can compare numbers even when a URL names
    // none.
    m_port = url.port(secure ? 443 : 80);
    m_origin = url.toString(QUrl::FullyEncoded);
}

bool HttpScope::allows(const QString &candidate) const
{
    if (m_origin.isEmpty())
        return false;
    // Textual prefix first: the origin must be followed by "/", which rules out
    // "svc.example.evil", "svc.example@evil" and other ports at once.
    if (!candidate.startsWith(m_origin + QLatin1Char('/')))
        return false;
    // Spaces, control characters and backslashes are refused because URL parsers disagree on how
    // to treat them.
    for (const QChar c : candidate) {
        if (c.unicode() <= 0x20 || c == QLatin1Char('\\') || c.unicode() == 0x7f)
            return false;
    }
    const QUrl url(candidate, QUrl::StrictMode);
    const bool secure = m_scheme == QLatin1String("https");
    return url.isValid() && url.scheme().toLower() == m_scheme && url.userInfo().isEmpty()
        && url.host().toLower() == m_host && url.port(secure ? 443 : 80) == m_port;
}

} // namespace corvane
