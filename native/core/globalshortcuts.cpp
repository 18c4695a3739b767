/*
 * Defines the app's global shortcuts, registers them with the platform service and carries out
 * their effect on the windows. The service calls back into handleShortcut(), which compares key
 * and modifiers itself instead of looking them up in appShortcuts(), so a changed combination must
 * be changed in both places. Actions for the page are broadcast as events after the main window
 * has been brought up.
 */
#include "globalshortcuts.h"

#include "mainwindow.h"

namespace corvane {

const QList<Shortcut> &appShortcuts()
{
    static const QList<Shortcut> shortcuts = {
        {QStringLiteral("toggle"), ControlModifier | ShiftModifier, QLatin1Char('T')},
        {QStringLiteral("new_task"), ControlModifier, QLatin1Char('N')},
        {QStringLiteral("new_sticky"), ControlModifier | ShiftModifier, QLatin1Char('N')},
    };
    return shortcuts;
}

// Modifiers come out in a fixed order whatever their bit values: modifiers 3 with key T gives
// "Control+Shift+T".
QString shortcutText(const Shortcut &shortcut)
{
    QStringList parts;
    if (shortcut.modifiers & ControlModifier)
        parts << QStringLiteral("Control");
    if (shortcut.modifiers & AltModifier)
        parts << QStringLiteral("Alt");
    if (shortcut.modifiers & ShiftModifier)
        parts << QStringLiteral("Shift");
    if (shortcut.modifiers & MetaModifier)
        parts << QStringLiteral("Meta");
    parts << QString(shortcut.key);
    return parts.join(QLatin1Char('+'));
}

namespace {
void toggleMainWindow(WindowShell &shell)
{
    if (!shell.exists(kMainWindowLabel))
        return;
    // An unknown visibility counts as hidden, so the window is brought up rather than put away.
    if (shell.isVisible(kMainWindowLabel).value_or(false))
        shell.post(kMainWindowLabel, WindowOp::Hide);
    else
        showMainWindow(shell);
}
} // namespace

void handleShortcut(const ShortcutEvent &event, WindowShell &shell)
{
    // Press and release both arrive here; acting on one of them makes a keystroke count once.
    if (!event.pressed)
        return;
    const QChar key = event.key.toUpper();
    // The modifiers must match exactly: Control+Shift+Alt is 7, not 3, and triggers nothing.
    if (event.modifiers == (ControlModifier | ShiftModifier)) {
        if (key == QLatin1Char('T'))
            toggleMainWindow(shell);
        else if (key == QLatin1Char('N') && showMainWindow(shell))
            shell.broadcast(QStringLiteral("sticky:create"), QJsonValue::Null);
    } else if (event.modifiers == ControlModifier && key == QLatin1Char('N')) {
        // The event goes out only if the main window exists.
        if (showMainWindow(shell))
            shell.broadcast(QStringLiteral("task:create"), QJsonValue::Null);
    }
}

std::optional<QString> registerShortcuts(
    GlobalShortcutService &service, WindowShell &shell, const std::function<void(const QString &)> &standardError)
{
    // The handler keeps a reference to the shell, which must therefore outlive the handler's
    // registration.
    if (const auto error
        = service.attachHandler([&shell](const ShortcutEvent &event) { handleShortcut(event, shell); })) {
        standardError(QStringLiteral("[shortcut] plugin init failed (non-fatal): ") + *error + QLatin1Char('\n'));
        return std::nullopt;
    }
    // Each shortcut is tried on its own, so one that is refused does not cost the others.
    for (const Shortcut &shortcut : appShortcuts()) {
        if (const auto error = service.registerShortcut(shortcut))
            standardError(QStringLiteral("[shortcut] %1 register failed (non-fatal): ").arg(shortcut.name) + *error
                + QLatin1Char('\n'));
    }
    return std::nullopt;
}

} // namespace corvane
