#pragma once

#include "windowshell.h"

#include <QList>

#include <functional>

namespace corvane {

struct TrayMenuItem {
    QString id; // empty for a separator
    QString label;
};

inline const QString kTrayTooltip = QStringLiteral("Zorvik Corvane");

// The tray menu, top to bottom.
const QList<TrayMenuItem> &trayMenuItems();

// Acts on a chosen menu entry; `quit` ends the application with the given status.
void handleTrayMenu(const QString &id, WindowShell &shell, const std::function<void(int)> &quit);

// Any click on the icon brings the main window forward.
void handleTrayClick(WindowShell &shell);

} // namespace corvane
