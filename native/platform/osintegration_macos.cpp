/*
 * Supplies the macOS login item, notifier and global shortcuts; registering the URL scheme needs
 * no work at run time.
 */
#include "osintegration.h"

#include "core/desktopentries.h"
#include "macglobalshortcuts.h"
#include "macnotifier.h"

#include <QDir>

namespace corvane {

void registerUrlSchemeHandler(const AppIdentity &identity)
{
    // The bundle's Info.plist declares the scheme; Launch Services registers it.
    Q_UNUSED(identity);
}

std::unique_ptr<AutostartService> makeAutostart(const AppIdentity &identity)
{
    // launchd loads the user's agents from this directory at login; the file is named after the
    // identifier that launchAgentPlist also gets.
    const QString path
        = QDir::homePath() + QStringLiteral("/Library/LaunchAgents/") + identity.identifier + QStringLiteral(".plist");
    return std::make_unique<FileAutostart>(path, launchAgentPlist(identity.identifier, identity.executable));
}

std::unique_ptr<Notifier> makeNotifier(const AppIdentity &identity)
{
    Q_UNUSED(identity);
    return std::make_unique<MacNotifier>();
}

std::unique_ptr<GlobalShortcutService> makeGlobalShortcutService()
{
    return std::make_unique<MacGlobalShortcuts>();
}

} // namespace corvane
