#include "mainwindow.h"

namespace corvane {

namespace {
void bringBack(WindowShell &shell, const QString &label)
{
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
        if (label.size() >= 7 && label.startsWith(QLatin1String("sticky-")) && showStickyWindow(shell, label))
            ++shown;
    }
    return shown;
}

MainWindowHiding::MainWindowHiding(const NativeLog &log, std::function<bool()> trayPresent)
    : m_log(log)
    , m_trayPresent(std::move(trayPresent))
{ }

WindowOp MainWindowHiding::resolve(const QString &label, WindowOp op) const
{
    if (label != kMainWindowLabel || op != WindowOp::Hide || m_trayPresent())
        return op;
    m_log.info(QStringLiteral("no system tray: the main window is minimised instead of hidden"));
    return WindowOp::Minimize;
}

std::optional<WindowOp> MainWindowHiding::windowManagerClose(const QString &label, bool quitting) const
{
    if (label != kMainWindowLabel || quitting)
        return std::nullopt;
    return resolve(label, WindowOp::Hide);
}

} // namespace corvane
