#pragma once

#include "appconfig.h"
#include "commanddispatcher.h"
#include "permissions.h"
#include "windowshell.h"

#include <functional>
#include <map>

namespace corvane {

// Platform operations called from the web UI: checked against the permission table
// for the calling window, then carried out on that window or by a registered service.
class PlatformGate {
public:
    using Service = std::function<CommandResult(const QString &caller, const QJsonObject &args)>;

    PlatformGate(WindowShell &shell, const PermissionTable &permissions, const AppConfig &config);

    CommandResult call(const QString &caller, const QString &operation, const QJsonObject &args);
    bool allows(const QString &caller, const QString &operation) const
    {
        return m_permissions.allows(caller, operation);
    }
    // Services of their own (shell opener, autostart, ...) register here.
    void registerService(const QString &operation, Service service);

private:
    std::optional<CommandResult> windowOperation(
        const QString &caller, const QString &operation, const QJsonObject &args);
    CommandResult emitEvent(const QJsonObject &args);

    WindowShell &m_shell;
    const PermissionTable &m_permissions;
    const AppConfig &m_config;
    std::map<QString, Service> m_services;
};

// Event names are short lower-case words joined by ":", "-", "_" or "/".
bool isValidEventName(const QString &name);

} // namespace corvane
