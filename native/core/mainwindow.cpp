/*
 * Brings windows back into view and decides what a request to hide or reveal the main window turns
 * into. The show functions only post operations to the shell, while MainWindowHiding rewrites or
 * drops an operation before it is carried out. Its one piece of state records whether the main
 * window's visibility has already been decided, so resolve() must see operations in the order they
 * were posted.
 */
#include "mainwindow.h"

#include <utility>

namespace corvane {

namespace {
void bringBack(WindowShell &shell, const QString &label)
{
    // Focus comes last, once the window has been asked back onto the screen.
    shell.post(label, WindowOp::Unminimize);
    shell.post(label, WindowOp::Show);
    shell.post(label, WindowOp::SetFocus);
}
} // namespace

bool showMainWindow(WindowShell &shell)
{
    if (!shell.exists(kMainWindowLabel))
        return false;
    // Without a tray the window was minimised rather than hidden; Show alone leaves it so.
    bringBack(shell, kMainWindowLabel);
    return true;
}

bool showStickyWindow(WindowShell &shell, const QString &label)
{
    if (!shell.exists(label))
        return false;
    bringBack(shell, label);
    return true;
}

int showAllStickyWindows(WindowShell &shell)
{
    int shown = 0;
    for (const QString &label : shell.labels()) {
        // The prefix is 7 characters long, so "sticky-" alone qualifies and "sticky" does not.
        if (label.size() >= 7 && label.startsWith(QLatin1String("sticky-")) && showStickyWindow(shell, label))
            ++shown;
    }
    return shown;
}

MainWindowHiding::MainWindowHiding(const NativeLog &log, std::function<bool()> trayPresent)
    : m_log(log)
    , m_trayPresent(std::move(trayPresent))
{ }

std::optional<WindowOp> MainWindowHiding::resolve(const QString &label, WindowOp op)
{
    if (label != kMainWindowLabel)
        return op;
    switch (op) {
    case WindowOp::Reveal:
        // The exchange tests and sets the flag at once: the first reveal passes and itself counts
        // as the decision, so a second one is dropped.
        if (std::exchange(m_visibilityChosen, true)) {
            m_log.info(QStringLiteral("start-up reveal skipped: the main window was already shown or put away"));
            return std::nullopt;
        }
        m_log.info(QStringLiteral("main window revealed"));
        return op;
    case WindowOp::Show:
    case WindowOp::Minimize:
    case WindowOp::Maximize:
    case WindowOp::Unmaximize:
        m_visibilityChosen = true;
        return op;
    case WindowOp::Hide:
        m_visibilityChosen = true;
        // Asked on every hide, so a tray that appears or goes away while the app runs is taken
        // into account.
        if (m_trayPresent())
            return op;
        m_log.info(QStringLiteral("no system tray: the main window is minimised instead of hidden"));
        return WindowOp::Minimize;
    default:
        return op;
    }
}

std::optional<WindowOp> MainWindowHiding::windowManagerClose(const QString &label, bool quitting)
{
    if (label != kMainWindowLabel || quitting)
        return std::nullopt;
    // Going through resolve() also marks visibility as decided, so a later start-up reveal cannot
    // bring the closed window back.
    return resolve(label, WindowOp::Hide);
}

} // namespace corvane
