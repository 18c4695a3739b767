/*
 * Ties the app to the Linux desktop through files in the user's data and configuration
 * directories, and picks the D-Bus notifier and X11 shortcuts. Helpers build the file contents,
 * while the functions here choose the paths. Registering the URL scheme takes two steps, a desktop
 * entry and then a mimeapps.list that names it, and each file is written only when its content
 * would change.
 */
#include "osintegration.h"

#include "core/desktopentries.h"
#include "dbusnotifier.h"
#include "x11globalshortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace corvane {

namespace {
// QSaveFile fills a temporary file that commit() renames over the target, so a failed write leaves
// the old file whole.
bool writeFile(const QString &path, const QString &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content.toUtf8());
    return file.commit();
}

// A missing or unreadable file reads as an empty string.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

void registerUrlSchemeHandler(const AppIdentity &identity)
{
    const QString desktopFile = identity.identifier + QStringLiteral(".desktop");
    const QString applications
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/");
    const QString entry = schemeHandlerDesktopEntry(identity.executable, identity.productName, identity.identifier);
    if (readFile(applications + desktopFile) != entry)
        writeFile(applications + desktopFile, entry);

    const QString mimeApps
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    const QString current = readFile(mimeApps);
    // Builds on the current list, because mimeapps.list also holds the user's associations for
    // other types.
    const QString updated = withSchemeHandler(current, identity.identifier, desktopFile);
    if (updated != current)
        writeFile(mimeApps, updated);
}

std::unique_ptr<AutostartService> makeAutostart(const AppIdentity &identity)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/") + identity.identifier + QStringLiteral(".desktop");
    return std::make_unique<FileAutostart>(path, autostartDesktopEntry(identity.executable, identity.productName));
}

std::unique_ptr<Notifier> makeNotifier(const AppIdentity &identity)
{
    return std::make_unique<DBusNotifier>(identity.productName);
}

std::unique_ptr<GlobalShortcutService> makeGlobalShortcutService()
{
    return std::make_unique<X11GlobalShortcuts>();
}

} // namespace corvane
