/*
 * Builds the labels and relative URLs of sticky and task modal windows. Values are
 * percent-encoded, so an id such as "a&b" becomes "a%26b" and cannot start another parameter.
 */
#include "windowurls.h"

#include <QUrl>

namespace corvane {

QString encodeQueryComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString stickyLabel(const QString &taskId)
{
    // The label holds the id as it is; only the URL needs encoding.
    return QStringLiteral("sticky-") + taskId;
}

QString stickyUrl(const QString &taskId)
{
    return QStringLiteral("index.html#/sticky?taskId=") + encodeQueryComponent(taskId);
}

QString taskModalUrl(const TaskModalRequest &request)
{
    QString url = QStringLiteral("index.html#/task-modal?mode=") + encodeQueryComponent(request.mode);
    const auto append = [&url](const char *key, const std::optional<QString> &value) {
        // An absent value is left out entirely, while an empty one still appears as "taskId=".
        if (value)
            url += QLatin1Char('&') + QLatin1String(key) + QLatin1Char('=') + encodeQueryComponent(*value);
    };
    append("taskId", request.taskId);
    // The parameter is called "defaultDue", shorter than the field it comes from.
    append("defaultDue", request.defaultDueDate);
    append("defaultListId", request.defaultListId);
    return url;
}

} // namespace corvane
