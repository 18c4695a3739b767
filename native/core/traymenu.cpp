/*
 * Provides the tray menu's entries and carries out the chosen one. An entry's id links the two
 * halves: trayMenuItems offers it and handleTrayMenu compares against it, so both must change
 * together. Actions that belong to the web UI are broadcast as events, while showing windows and
 * quitting happen natively.
 */
#include "traymenu.h"

#include "mainwindow.h"

namespace corvane {

const QList<TrayMenuItem> &trayMenuItems()
{
    // Built on first use and kept for the life of the program, so the returned reference stays
    // valid.
    static const QList<TrayMenuItem> items = {
        {QStringLiteral("show"), QStringLiteral("显示主应用")},
        {QStringLiteral("show_notes"), QStringLiteral("显示全部便签")},
        {QStringLiteral("new_task"), QStringLiteral("新建任务")},
        {QStringLiteral("pomodoro"), QStringLiteral("开始番茄钟")},
        {QStringLiteral("theme"), QStringLiteral("切换主题")},
        {QString(), QString()},
        {QStringLiteral("quit"), QStringLiteral("退出")},
    };
    return items;
}

// An id that matches no branch, such as a separator's empty one, does nothing.
void handleTrayMenu(const QString &id, WindowShell &shell, const std::function<void(int)> &quit)
{
    if (id == QLatin1String("show")) {
        showMainWindow(shell);
    } else if (id == QLatin1String("show_notes")) {
        showAllStickyWindows(shell);
    } else if (id == QLatin1String("new_task")) {
        // The event is sent only if the main window could be shown, since its page is where the
        // user carries on.
        if (showMainWindow(shell))
            shell.broadcast(QStringLiteral("task:create"), QJsonValue::Null);
    } else if (id == QLatin1String("pomodoro")) {
        if (showMainWindow(shell))
            shell.broadcast(QStringLiteral("pomodoro:start"), QJsonValue::Null);
    } else if (id == QLatin1String("theme")) {
        // Switching the theme does not bring the window forward; it only needs the window to
        // exist.
        if (shell.exists(kMainWindowLabel))
            shell.broadcast(QStringLiteral("theme:toggle"), QJsonValue::Null);
    } else if (id == QLatin1String("quit")) {
        quit(0);
    }
}

void handleTrayClick(WindowShell &shell)
{
    showMainWindow(shell);
}

} // namespace corvane
