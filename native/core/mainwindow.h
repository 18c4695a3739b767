#pragma once

#include "nativelog.h"
#include "windowshell.h"

#include <functional>

namespace corvane {

inline const QString kMainWindowLabel = QStringLiteral("main");

// Posts Unminimize, Show and SetFocus to the main window; false when it no longer exists.
bool showMainWindow(WindowShell &shell);

// Posts Unminimize, Show and SetFocus to a note, which keeps its position; false when it
// does not exist.
bool showStickyWindow(WindowShell &shell, const QString &label);
// Shows and raises every note window that exists; returns how many.
int showAllStickyWindows(WindowShell &shell);

// Putting the main window away (the app's ✕, hide_window, a close from the window manager)
// leaves the tray as the way back; without a tray it is minimised instead. The start-up reveal
// yields to whatever showed or put the window away before it, which it would otherwise undo.
class MainWindowHiding {
public:
    MainWindowHiding(const NativeLog &log, std::function<bool()> trayPresent);

    // The operation that carries out `op` posted to `label`, in posting order; nothing for a
    // reveal that comes too late.
    std::optional<WindowOp> resolve(const QString &label, WindowOp op);

    // A close from the window manager: the operation that replaces it, or nothing to let
    // the window close. Only the main window stays; quitting closes it for real.
    std::optional<WindowOp> windowManagerClose(const QString &label, bool quitting);

private:
    const NativeLog &m_log;
    std::function<bool()> m_trayPresent;
    bool m_visibilityChosen = false; // the main window was shown, hidden or minimised
};

} // namespace corvane
