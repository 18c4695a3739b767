/*
 * Answers platform calls from web pages in the name of the window that made them. A call passes
 * the permission table first, then the registered services, then the built-in window operations; a
 * call that none of them takes fails as not available. The constructor fills the service map with
 * app facts and event handling, and other services can be added to the same map. Window operations
 * act on the calling window, so a page cannot name another window as the target here.
 */
#include "platformgate.h"

#include <QRegularExpression>

namespace corvane {

// Letters of either case pass, as do digits and the joining characters, so "task:create" is valid
// while an empty name or one with a space is not. The pattern is static so that it is compiled
// once.
bool isValidEventName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9:/_-]{1,128}$"));
    return pattern.match(name).hasMatch();
}

PlatformGate::PlatformGate(WindowShell &shell, const PermissionTable &permissions, const AppConfig &config)
    : m_shell(shell)
    , m_permissions(permissions)
    , m_config(config)
{
    // Wraps a fixed value as a service that ignores its caller and arguments. The value is copied
    // when the service is registered, so a later change to the config would not show in these
    // answers.
    const auto constant = [](QJsonValue value) {
        return [value](const QString &, const QJsonObject &) { return CommandResult::success(value); };
    };
    registerService(QStringLiteral("app.name"), constant(m_config.productName));
    registerService(QStringLiteral("app.version"), constant(m_config.version));
    registerService(QStringLiteral("app.identifier"), constant(m_config.identifier));
    registerService(QStringLiteral("app.supportsMultipleWindows"), constant(true));
    // Listening happens in the page; the shell delivers every event to every window.
    registerService(QStringLiteral("event.listen"), constant(QJsonValue::Null));
    // Succeeds with null like event.listen, because nothing is registered natively that would have
    // to be undone.
    registerService(QStringLiteral("event.unlisten"), constant(QJsonValue::Null));
    registerService(
        QStringLiteral("event.emit"), [this](const QString &, const QJsonObject &args) { return emitEvent(args); });
}

// Registering a name a second time replaces the earlier service, including one set up by the
// constructor.
void PlatformGate::registerService(const QString &operation, Service service)
{
    m_services[operation] = std::move(service);
}

CommandResult PlatformGate::call(const QString &caller, const QString &operation, const QJsonObject &args)
{
    // This check must stay ahead of both lookups: neither the services nor windowOperation look at
    // permissions themselves.
    if (!m_permissions.allows(caller, operation))
        return CommandResult::failure(QStringLiteral("%1 not allowed for window %2").arg(operation, caller));
    // Services are looked up before window operations, so a service registered under a "window."
    // name takes precedence over the built-in one.
    if (const auto service = m_services.find(operation); service != m_services.end())
        return service->second(caller, args);
    if (auto result = windowOperation(caller, operation, args))
        return *result;
    return CommandResult::failure(QStringLiteral("%1 is not available on this platform").arg(operation));
}

CommandResult PlatformGate::emitEvent(const QJsonObject &args)
{
    // A missing or non-string name becomes an empty string here, which isValidEventName then
    // rejects.
    const QString event = args.value(QStringLiteral("event")).toString();
    if (!isValidEventName(event))
        return CommandResult::failure(QStringLiteral("invalid event name"));
    m_shell.broadcast(event, args.value(QStringLiteral("payload")));
    return CommandResult::success();
}

// Returns nothing when the operation is not one it can answer, which call() turns into the "not
// available" failure. A failure result, in contrast, means the operation was recognised but could
// not be done.
std::optional<CommandResult> PlatformGate::windowOperation(
    const QString &caller, const QString &operation, const QJsonObject &args)
{
    // Operations that need no arguments and map straight to one WindowOp. Ops without a name here,
    // such as Reveal or EnableDecorations, cannot be requested through this table.
    static const std::map<QString, WindowOp> posted = {
        {QStringLiteral("window.close"), WindowOp::Close},
        {QStringLiteral("window.hide"), WindowOp::Hide},
        {QStringLiteral("window.show"), WindowOp::Show},
        {QStringLiteral("window.minimize"), WindowOp::Minimize},
        {QStringLiteral("window.maximize"), WindowOp::Maximize},
        {QStringLiteral("window.unmaximize"), WindowOp::Unmaximize},
        {QStringLiteral("window.setFocus"), WindowOp::SetFocus},
        {QStringLiteral("window.startDragging"), WindowOp::StartDragging},
    };
    if (const auto op = posted.find(operation); op != posted.end()) {
        if (!m_shell.post(caller, op->second))
            return CommandResult::failure(QStringLiteral("window %1 not found").arg(caller));
        return CommandResult::success();
    }
    if (operation == QLatin1String("window.toggleMaximize")) {
        // An unknown state counts as not maximized, so the toggle then asks for Maximize.
        const bool maximized = m_shell.isMaximized(caller).value_or(false);
        m_shell.post(caller, maximized ? WindowOp::Unmaximize : WindowOp::Maximize);
        return CommandResult::success();
    }
    if (operation == QLatin1String("window.setAlwaysOnTop")) {
        const QJsonValue flag = args.value(QStringLiteral("alwaysOnTop"));
        // Only a real JSON boolean is accepted; the string "true" or the number 1 fails rather
        // than being converted.
        if (!flag.isBool())
            return CommandResult::failure(QStringLiteral("invalid args `alwaysOnTop`: expected a boolean"));
        m_shell.post(caller, flag.toBool() ? WindowOp::SetAlwaysOnTop : WindowOp::ClearAlwaysOnTop);
        return CommandResult::success();
    }
    if (operation == QLatin1String("window.isMaximized") || operation == QLatin1String("window.isVisible")) {
        const auto answer = operation == QLatin1String("window.isMaximized") ? m_shell.isMaximized(caller)
                                                                             : m_shell.isVisible(caller);
        if (!answer)
            return CommandResult::failure(QStringLiteral("window %1 not found").arg(caller));
        return CommandResult::success(*answer);
    }
    // Remaining read-only queries such as "window.title" go to the shell by their full name. When
    // the shell has no answer, control falls through to the empty result.
    if (operation.startsWith(QLatin1String("window."))) {
        if (const auto answer = m_shell.query(caller, operation))
            return CommandResult::success(*answer);
    }
    return std::nullopt;
}

} // namespace corvane
