#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

// Readable failures: gMock prints a QString as its text, not as its UTF-16 code units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace corvane::testing {

// Any JSON value from its text, as the bridge would hand it over; undefined when malformed.
inline QJsonValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return document.isArray() ? document.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

inline QString compact(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

inline QStringList idsOf(const QJsonArray &queue)
{
    QStringList ids;
    for (const QJsonValue &entry : queue)
        ids << entry[QStringLiteral("id")].toString();
    return ids;
}

// For gMock's string matchers.
inline std::vector<std::string> toStd(const QStringList &lines)
{
    std::vector<std::string> result;
    for (const QString &line : lines)
        result.push_back(line.toStdString());
    return result;
}

} // namespace corvane::testing
