#include "commandargs.h"

#include <cmath>

namespace corvane {

namespace {
bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}
} // namespace

CommandArgs::CommandArgs(QString command, QJsonObject args)
    : m_command(std::move(command))
    , m_args(std::move(args))
{ }

void CommandArgs::fail(const QString &key, const QString &reason)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, m_command, reason);
}

QString CommandArgs::requiredString(const QString &key)
{
    const QJsonValue value = m_args.value(key);
    if (absent(value)) {
        fail(key, QStringLiteral("command %1 missing required key %2").arg(m_command, key));
        return {};
    }
    if (!value.isString()) {
        fail(key, QStringLiteral("expected a string"));
        return {};
    }
    return value.toString();
}

bool CommandArgs::requiredBool(const QString &key)
{
    const QJsonValue value = m_args.value(key);
    if (absent(value)) {
        fail(key, QStringLiteral("command %1 missing required key %2").arg(m_command, key));
        return false;
    }
    if (!value.isBool()) {
        fail(key, QStringLiteral("expected a boolean"));
        return false;
    }
    return value.toBool();
}

std::optional<QString> CommandArgs::optionalString(const QString &key)
{
    const QJsonValue value = m_args.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isString()) {
        fail(key, QStringLiteral("expected a string"));
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> CommandArgs::optionalNumber(const QString &key)
{
    const QJsonValue value = m_args.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        fail(key, QStringLiteral("expected a finite number"));
        return std::nullopt;
    }
    return value.toDouble();
}

QJsonValue CommandArgs::requiredValue(const QString &key)
{
    const QJsonValue value = m_args.value(key);
    if (value.isUndefined())
        fail(key, QStringLiteral("command %1 missing required key %2").arg(m_command, key));
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

QJsonObject CommandArgs::requiredObject(const QString &key)
{
    const QJsonValue value = m_args.value(key);
    if (absent(value)) {
        fail(key, QStringLiteral("command %1 missing required key %2").arg(m_command, key));
        return {};
    }
    if (!value.isObject()) {
        fail(key, QStringLiteral("expected an object"));
        return {};
    }
    return value.toObject();
}

QJsonArray CommandArgs::optionalArray(const QString &key)
{
    const QJsonValue value = m_args.value(key);
    if (absent(value))
        return {};
    if (!value.isArray()) {
        fail(key, QStringLiteral("expected an array"));
        return {};
    }
    return value.toArray();
}

} // namespace corvane
