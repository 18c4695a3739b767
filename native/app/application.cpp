#include "application.h"

#include "appcontext.h"
#include "core/bridgescript.h"
#include "core/commanddispatcher.h"
#include "core/externalurl.h"
#include "core/nativelog.h"
#include "core/platformgate.h"
#include "core/setuphook.h"
#include "platform/assetschemehandler.h"
#include "platform/dbusnotifier.h"
#include "platform/nativebridge.h"
#include "platform/qtwindowshell.h"
#include "platform/systembrowser.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>

#include <cstdio>
#include <cstdlib>
#include <thread>

#ifndef CORVANE_DEFAULT_SERVICE_URL
#define CORVANE_DEFAULT_SERVICE_URL "http://127.0.0.1:8787"
#endif

namespace corvane {

namespace {
QString effectiveServiceUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_SERVICE_URL").trimmed();
    QString url = fromEnvironment.isEmpty() ? QStringLiteral(CORVANE_DEFAULT_SERVICE_URL) : fromEnvironment;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString appDataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool startDetachedThread(std::function<void()> job)
{
    try {
        std::thread(std::move(job)).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

QWebEngineProfile *createProfile(const QString &dataDirectory, const AppContext &context, QObject *parent)
{
    // A named profile keeps localStorage across restarts; the default one is off the record.
    auto *profile = new QWebEngineProfile(QStringLiteral("corvane"), parent);
    profile->setPersistentStoragePath(dataDirectory + QStringLiteral("/webengine"));
    profile->setCachePath(dataDirectory + QStringLiteral("/webengine-cache"));
    profile->installUrlSchemeHandler("corvane",
                                     new AssetSchemeHandler(QStringLiteral(":/web"), context.assetKeys, profile));
    return profile;
}

void registerShellOpener(PlatformGate &gate)
{
    gate.registerService(QStringLiteral("shell.open"), [](const QString &, const QJsonObject &args) {
        const QUrl url(args.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        if (const auto refusal = checkExternalUrl(url))
            return CommandResult::failure(*refusal);
        if (!openInSystemBrowser(url))
            return CommandResult::failure(QStringLiteral("no handler could open ") + url.toString());
        return CommandResult::success();
    });
}
} // namespace

void run(int argc, char **argv)
{
    AssetSchemeHandler::registerScheme();
    const AppContextResult built = buildAppContextOnLargeStack();
    if (!built.error.isEmpty()) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                     qPrintable(built.error));
        std::exit(101);
    }
    const AppContext &context = built.context;

    QApplication::setApplicationName(context.config.identifier);
    QApplication::setApplicationVersion(context.config.version);
    QApplication::setDesktopFileName(context.config.identifier);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/128x128.png")));
    // Hidden windows keep the app alive; the shell quits when the last window is closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString dataDirectory = appDataDirectory();
    const NativeLog log(appDataDirectory);
    const QString serviceUrl = effectiveServiceUrl();

    QWebEngineProfile *profile = createProfile(dataDirectory, context, &app);
    const QString version = context.config.version;
    const QString channelLibrary = context.channelLibrary;
    auto shell = std::make_unique<QtWindowShell>(
        profile, QUrl(QStringLiteral("corvane://app/")), [=](const QString &label) {
            return buildBridgeScript(channelLibrary, label, serviceUrl, version);
        });
    DBusNotifier notifier(context.config.productName);
    CommandDispatcher commands(*shell, log, notifier);
    PlatformGate gate(*shell, context.permissions, context.config);
    registerShellOpener(gate);
    shell->setBridgeFactory([&](const QString &label) { return new NativeBridge(label, commands, gate); });

    QTimer::singleShot(0, &app, [&] {
        for (const WindowSpec &window : context.config.windows)
            shell->createWindow(window);
        runSetupHook({
            .shell = *shell,
            .log = log,
            .createTray = [&log]() -> std::optional<QString> {
                log.info(QStringLiteral("tray: not built yet"));
                return std::nullopt;
            },
            .registerShortcuts = [&log]() -> std::optional<QString> {
                log.info(QStringLiteral("shortcut: not built yet"));
                return std::nullopt;
            },
            .startThread = startDetachedThread,
            .fatal = [](const QString &message) { qFatal("%s", qPrintable(message)); },
        });
    });

    const int status = app.exec();
    shell.reset(); // windows before the profile
    std::exit(status);
}

} // namespace corvane
