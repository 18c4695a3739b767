#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// Reads a command's JSON arguments; the first bad key becomes the argument error,
// which names the command and the key.
class CommandArgs {
public:
    CommandArgs(QString command, QJsonObject args);

    QString requiredString(const QString &key);
    bool requiredBool(const QString &key);
    std::optional<QString> optionalString(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    // Any JSON value, null included: only a missing key is an error.
    QJsonValue requiredValue(const QString &key);
    QJsonObject requiredObject(const QString &key);
    // Empty when missing or null.
    QJsonArray optionalArray(const QString &key);
    QJsonObject optionalObject(const QString &key);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

private:
    enum class Presence { Required, Optional };
    std::optional<QJsonValue> typed(
        const QString &key, Presence presence, bool (*is)(const QJsonValue &), const char *expected);
    void fail(const QString &key, const QString &reason);

    QString m_command;
    QJsonObject m_args;
    QString m_error;
};

} // namespace corvane
