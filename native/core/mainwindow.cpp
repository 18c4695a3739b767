#include "mainwindow.h"

namespace corvane {

bool showMainWindow(WindowShell &shell)
{
    if (!shell.exists(kMainWindowLabel))
        return false;
    shell.post(kMainWindowLabel, WindowOp::Show);
    shell.post(kMainWindowLabel, WindowOp::SetFocus);
    return true;
}

} // namespace corvane
