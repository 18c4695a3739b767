/*
 * Declares the Carbon shortcut service, holding Carbon handles as void pointers so that includers
 * need no Carbon headers.
 */
#pragma once

#include "core/globalshortcuts.h"

#include <QList>

namespace corvane {

// Global shortcuts through Carbon hot keys (pressed and released events).
class MacGlobalShortcuts : public GlobalShortcutService {
public:
    MacGlobalShortcuts();
    ~MacGlobalShortcuts() override;

    std::optional<QString> attachHandler(std::function<void(const ShortcutEvent &)> handler) override;
    std::optional<QString> registerShortcut(const Shortcut &shortcut) override;

    // Public because the free Carbon callback calls it.
    void dispatch(unsigned int id, bool pressed) const;

private:
    struct Registration {
        void *ref;
        Shortcut shortcut;
    };
    // An id is an index plus one, so entries must never be removed or reordered.
    QList<Registration> m_registrations;
    std::function<void(const ShortcutEvent &)> m_handler;
    void *m_eventHandler = nullptr;
};

} // namespace corvane
