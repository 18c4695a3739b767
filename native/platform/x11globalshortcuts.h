#pragma once

#include "core/globalshortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QSet>

namespace corvane {

// Global shortcuts on X11: passive key grabs on the root window, taken with and
// without NumLock and CapsLock so they work whatever the lock keys say.
class X11GlobalShortcuts : public GlobalShortcutService, public QAbstractNativeEventFilter {
public:
    X11GlobalShortcuts();
    ~X11GlobalShortcuts() override;

    std::optional<QString> attachHandler(std::function<void(const ShortcutEvent &)> handler) override;
    std::optional<QString> registerShortcut(const Shortcut &shortcut) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        quint8 keycode;
        quint16 modifiers;
        QChar key;
    };

    QList<Grab> m_grabs;
    QSet<quint8> m_down; // keys held now: auto-repeat presses are not new presses
    std::function<void(const ShortcutEvent &)> m_handler;
    bool m_filterInstalled = false;
};

} // namespace corvane
