#pragma once

#include "windowshell.h"

namespace corvane {

inline const QString kMainWindowLabel = QStringLiteral("main");

// Posts Show then SetFocus to the main window; false when it no longer exists.
bool showMainWindow(WindowShell &shell);

} // namespace corvane
