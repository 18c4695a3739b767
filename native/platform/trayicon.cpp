#include "trayicon.h"

#include "core/traymenu.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace corvane {

std::optional<QString> createTray(WindowShell &shell, std::function<void(int)> quit, QObject *owner)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return QStringLiteral("no system tray is available");

    // The menu has no parent widget; the owner deletes it with the icon.
    auto *menu = new QMenu();
    QObject::connect(owner, &QObject::destroyed, menu, &QObject::deleteLater);
    for (const TrayMenuItem &item : trayMenuItems()) {
        if (item.id.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        action->setObjectName(item.id);
        QObject::connect(
            action, &QAction::triggered, owner, [&shell, quit, id = item.id] { handleTrayMenu(id, shell, quit); });
    }

    auto *icon = new QSystemTrayIcon(owner);
    if (!QApplication::windowIcon().isNull())
        icon->setIcon(QApplication::windowIcon());
    icon->setToolTip(kTrayTooltip);
    icon->setContextMenu(menu);
    QObject::connect(icon, &QSystemTrayIcon::activated, owner, [&shell](QSystemTrayIcon::ActivationReason reason) {
        // A right click is the menu's gesture: it must leave a hidden main window hidden,
        // or no menu entry could act without bringing the window back.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick)
            handleTrayClick(shell);
    });
    icon->show();
    return std::nullopt;
}

bool trayIconPresent(const QObject &owner)
{
    const auto *icon = owner.findChild<QSystemTrayIcon *>(QString(), Qt::FindDirectChildrenOnly);
    return icon && icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace corvane
