#pragma once

#include <QUrl>

namespace corvane {

// Opens an allowed address with the system's default handler; false when refused or failed.
bool openInSystemBrowser(const QUrl &url);

} // namespace corvane
