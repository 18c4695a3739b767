#pragma once

#include "core/windowshell.h"

#include <QObject>

#include <functional>
#include <optional>

namespace corvane {

// Builds the tray icon with its menu once; the icon lives as long as the application.
// Returns the first error met.
std::optional<QString> createTray(WindowShell &shell, std::function<void(int)> quit, QObject *owner);

// Whether the icon createTray gave `owner` is in a tray now, to bring a hidden window back.
bool trayIconPresent(const QObject &owner);

} // namespace corvane
