/*
 * Finishes start-up once the windows exist: it sets up the tray and shortcuts, decorates the main
 * window and schedules its reveal. A failed tray, failed shortcuts or a missing main window are
 * logged and setup goes on; only a reveal thread that cannot start is fatal.
 */
#include "setuphook.h"

#include <thread>

namespace corvane {

void runSetupHook(const SetupDependencies &deps)
{
    const QString mainLabel = QStringLiteral("main");
    deps.log.info(QStringLiteral("setup START"));

    if (const auto error = deps.createTray())
        deps.log.error(QStringLiteral("tray create failed (non-fatal): ") + *error);
    if (const auto error = deps.registerShortcuts())
        deps.log.error(QStringLiteral("shortcut register failed (non-fatal): ") + *error);

    if (!deps.shell.exists(mainLabel)) {
        deps.log.error(QStringLiteral("main window not found in setup"));
    } else {
        // The window is created undecorated and gets its frame right away.
        deps.shell.post(mainLabel, WindowOp::EnableDecorations);
        // The job outlives this call, so it captures the shell's address and copies of the label
        // and delay instead of `deps`. The shell itself must still exist when the delay ends.
        WindowShell *shell = &deps.shell;
        const auto delay = deps.revealDelay;
        const bool started = deps.startThread([shell, mainLabel, delay] {
            std::this_thread::sleep_for(delay);
            shell->post(mainLabel, WindowOp::Reveal);
        });
        if (!started) {
            deps.fatal(QStringLiteral("failed to spawn thread"));
            // Leaves without the "setup END" line, so the log shows that setup did not complete.
            return;
        }
    }
    deps.log.info(QStringLiteral("setup END"));
}

} // namespace corvane
