#pragma once

#include "core/autostart.h"
#include "core/globalshortcuts.h"
#include "core/notifier.h"

#include <memory>

namespace corvane {

struct AppIdentity {
    QString identifier; // "com.corvane.app", also the deep-link scheme
    QString productName;
    QString executable;
};

// Makes this executable the user's handler of the app's URL scheme.
void registerUrlSchemeHandler(const AppIdentity &identity);

// The per-user login item of this operating system.
std::unique_ptr<AutostartService> makeAutostart(const AppIdentity &identity);

std::unique_ptr<Notifier> makeNotifier(const AppIdentity &identity);
std::unique_ptr<GlobalShortcutService> makeGlobalShortcutService();

} // namespace corvane
