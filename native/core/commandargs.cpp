/*
 * Turns one command's JSON arguments into typed values. Each getter looks up its key and returns
 * either the value or a fallback instead of throwing, while a shared error text records the first
 * thing that went wrong. A caller can therefore read all its keys first and check ok() once, but
 * must do so before using them, since a fallback such as an empty string or false looks like a
 * real value.
 */
#include "commandargs.h"

#include <cmath>

namespace corvane {

namespace {
// An explicit JSON null counts as missing here: {"key": null} fails a required getter that goes
// through typed, and leaves an optional one empty without an error.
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
    // Later failures are dropped, so the order in which the caller reads its keys decides which
    // bad key the message names.
    if (m_error.isEmpty())
        m_error = QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, m_command, reason);
}

// The key's value when it is present and of the kind `is` accepts; a missing key is an error
// only when `required`, a present value of another kind always is.
std::optional<QJsonValue> CommandArgs::typed(
    const QString &key, Presence presence, bool (*is)(const QJsonValue &), const char *expected)
{
    const QJsonValue value = m_args.value(key);
    if (absent(value)) {
        if (presence == Presence::Required)
            fail(key, QStringLiteral("command %1 missing required key %2").arg(m_command, key));
        return std::nullopt;
    }
    if (!is(value)) {
        fail(key, QStringLiteral("expected %1").arg(QLatin1String(expected)));
        return std::nullopt;
    }
    return value;
}

QString CommandArgs::requiredString(const QString &key)
{
    const auto value = typed(
        key, Presence::Required, [](const QJsonValue &v) { return v.isString(); }, "a string");
    return value ? value->toString() : QString();
}

// False stands for both a stored false and a failed read; only ok() tells them apart.
bool CommandArgs::requiredBool(const QString &key)
{
    const auto value = typed(
        key, Presence::Required, [](const QJsonValue &v) { return v.isBool(); }, "a boolean");
    return value && value->toBool();
}

std::optional<QString> CommandArgs::optionalString(const QString &key)
{
    const auto value = typed(
        key, Presence::Optional, [](const QJsonValue &v) { return v.isString(); }, "a string");
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

std::optional<double> CommandArgs::optionalNumber(const QString &key)
{
    // isDouble() alone would let through an infinity or NaN held in a QJsonValue.
    const auto finite = [](const QJsonValue &v) { return v.isDouble() && std::isfinite(v.toDouble()); };
    const auto value = typed(key, Presence::Optional, finite, "a finite number");
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
}

QJsonValue CommandArgs::requiredValue(const QString &key)
{
    // Looked up directly rather than through typed, which would report a null as missing.
    const QJsonValue value = m_args.value(key);
    if (value.isUndefined())
        fail(key, QStringLiteral("command %1 missing required key %2").arg(m_command, key));
    // Undefined becomes null because QJsonObject removes a key when Undefined is assigned to it.
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

QJsonObject CommandArgs::requiredObject(const QString &key)
{
    const auto value = typed(
        key, Presence::Required, [](const QJsonValue &v) { return v.isObject(); }, "an object");
    return value ? value->toObject() : QJsonObject();
}

QJsonArray CommandArgs::optionalArray(const QString &key)
{
    const auto value = typed(
        key, Presence::Optional, [](const QJsonValue &v) { return v.isArray(); }, "an array");
    return value ? value->toArray() : QJsonArray();
}

QJsonObject CommandArgs::optionalObject(const QString &key)
{
    const auto value = typed(
        key, Presence::Optional, [](const QJsonValue &v) { return v.isObject(); }, "an object");
    return value ? value->toObject() : QJsonObject();
}

} // namespace corvane
