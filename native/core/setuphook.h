#pragma once

#include "nativelog.h"
#include "windowshell.h"

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

struct SetupDependencies {
    WindowShell &shell;
    const NativeLog &log;
    // Each returns an error text on failure.
    std::function<std::optional<QString>()> createTray;
    std::function<std::optional<QString>()> registerShortcuts;
    // Starts a detached thread running the job; false when it cannot be started.
    std::function<bool(std::function<void()>)> startThread;
    std::function<void(const QString &)> fatal;
    std::chrono::milliseconds revealDelay {500};
};

// Runs once on the event loop after the configured windows exist.
void runSetupHook(const SetupDependencies &deps);

} // namespace corvane
