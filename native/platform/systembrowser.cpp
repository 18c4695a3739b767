/*
 * Opens a URL with the desktop's default handler unless checkExternalUrl objects.
 */
#include "systembrowser.h"

#include "core/externalurl.h"

#include <QDesktopServices>

namespace corvane {

bool openInSystemBrowser(const QUrl &url)
{
    if (checkExternalUrl(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace corvane
