/*
 * Connects named platform operations to the shell's own services by registering one handler per
 * name with the gate. A handler turns its service's outcome into a CommandResult: a value, plain
 * success or an error text. The deep link and autostart handlers hold references, so both objects
 * must stay alive as long as the gate can call them.
 */
#include "gateservices.h"

#include "core/externalurl.h"
#include "platform/systembrowser.h"

#include <QJsonArray>

namespace corvane {

namespace {
CommandResult fromError(const std::optional<QString> &error)
{
    return error ? CommandResult::failure(*error) : CommandResult::success();
}
} // namespace

void registerGateServices(PlatformGate &gate, const DeepLinkHub &deepLinks, AutostartService &autostart)
{
    gate.registerService(QStringLiteral("shell.open"), [](const QString &, const QJsonObject &args) {
        // Strict parsing leaves a malformed address as an invalid, empty QUrl instead of a
        // repaired one, and checkExternalUrl judges that result before anything is opened.
        const QUrl url(args.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        if (const auto refusal = checkExternalUrl(url))
            return CommandResult::failure(*refusal);
        if (!openInSystemBrowser(url))
            return CommandResult::failure(QStringLiteral("no handler could open ") + url.toString());
        return CommandResult::success();
    });
    gate.registerService(QStringLiteral("deepLink.getCurrent"), [&deepLinks](const QString &, const QJsonObject &) {
        // Having no links is a success without a value, not an empty array.
        if (deepLinks.current().isEmpty())
            return CommandResult::success();
        return CommandResult::success(QJsonArray::fromStringList(deepLinks.current()));
    });
    gate.registerService(QStringLiteral("autostart.enable"),
        [&autostart](const QString &, const QJsonObject &) { return fromError(autostart.enable()); });
    gate.registerService(QStringLiteral("autostart.disable"),
        [&autostart](const QString &, const QJsonObject &) { return fromError(autostart.disable()); });
    gate.registerService(QStringLiteral("autostart.isEnabled"),
        [&autostart](const QString &, const QJsonObject &) { return CommandResult::success(autostart.isEnabled()); });
}

} // namespace corvane
