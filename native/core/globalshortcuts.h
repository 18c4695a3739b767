#pragma once

#include "windowshell.h"

#include <QList>

#include <functional>

namespace corvane {

enum ShortcutModifier {
    ControlModifier = 1,
    ShiftModifier = 2,
    AltModifier = 4,
    MetaModifier = 8, // Command on macOS, Super elsewhere
};

struct Shortcut {
    QString name; // used in messages
    int modifiers = 0;
    QChar key; // upper-case letter
};

struct ShortcutEvent {
    int modifiers = 0;
    QChar key;
    bool pressed = true; // false for the release
};

// Toggle, new task, new sticky, in registration order.
const QList<Shortcut> &appShortcuts();

// "Control+Shift+T" and the like.
QString shortcutText(const Shortcut &shortcut);

// The platform's global-shortcut service.
class GlobalShortcutService {
public:
    virtual ~GlobalShortcutService() = default;
    // Each returns the service's error text on failure.
    virtual std::optional<QString> attachHandler(std::function<void(const ShortcutEvent &)> handler) = 0;
    virtual std::optional<QString> registerShortcut(const Shortcut &shortcut) = 0;
};

void handleShortcut(const ShortcutEvent &event, WindowShell &shell);

// Installs the handler and the three shortcuts; reports failures on `standardError`
// and always succeeds.
std::optional<QString> registerShortcuts(
    GlobalShortcutService &service, WindowShell &shell, const std::function<void(const QString &)> &standardError);

} // namespace corvane
