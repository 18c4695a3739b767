#include "nativebridge.h"

#include "apppage.h"
#include "core/platformgate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {
QString encodeResult(const CommandResult &result)
{
    QJsonObject reply{{QStringLiteral("ok"), result.ok}};
    if (result.ok)
        reply.insert(QStringLiteral("value"), result.value);
    else
        reply.insert(QStringLiteral("error"), result.error);
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> parseArgs(const QString &json)
{
    if (json.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString encodePayload(const QJsonValue &payload)
{
    // QJsonDocument only holds arrays and objects; wrap and strip for scalars.
    const QByteArray wrapped = QJsonDocument(QJsonArray{payload}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
} // namespace

NativeBridge::NativeBridge(QString label, CommandDispatcher &commands, PlatformGate &platform)
    : m_label(std::move(label))
    , m_commands(commands)
    , m_platform(platform)
{
}

bool NativeBridge::callerIsOurPage() const
{
    return m_page && AppPage::isAppUrl(m_page->url());
}

void NativeBridge::deliverEvent(const QString &name, const QJsonValue &payload)
{
    emit nativeEvent(name, encodePayload(payload));
}

QString NativeBridge::invoke(const QString &command, const QString &argsJson)
{
    if (!callerIsOurPage())
        return encodeResult(CommandResult::failure(QStringLiteral("caller is not an app page")));
    const auto args = parseArgs(argsJson);
    if (!args)
        return encodeResult(
            CommandResult::failure(QStringLiteral("invalid args for command `%1`: expected a JSON object").arg(command)));
    return encodeResult(m_commands.dispatch({m_label, command, *args}));
}

QString NativeBridge::platform(const QString &operation, const QString &argsJson)
{
    if (!callerIsOurPage())
        return encodeResult(CommandResult::failure(QStringLiteral("caller is not an app page")));
    const auto args = parseArgs(argsJson);
    if (!args)
        return encodeResult(
            CommandResult::failure(QStringLiteral("invalid args for `%1`: expected a JSON object").arg(operation)));
    return encodeResult(m_platform.call(m_label, operation, *args));
}

} // namespace corvane
