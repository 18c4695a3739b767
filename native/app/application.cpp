#include "application.h"

#include "appcontext.h"
#include "core/bridgescript.h"
#include "core/clientstate.h"
#include "core/commanddispatcher.h"
#include "core/deeplinks.h"
#include "core/fallbacksecretstore.h"
#include "core/filesecretstore.h"
#include "core/globalshortcuts.h"
#include "core/httpbody.h"
#include "core/mainwindow.h"
#include "core/nativelog.h"
#include "core/platformgate.h"
#include "core/rendering.h"
#include "core/setuphook.h"
#include "core/signalquit.h"
#include "core/weborigin.h"
#include "gateservices.h"
#include "platform/apppage.h"
#include "platform/assetschemehandler.h"
#include "platform/keychainsecretstore.h"
#include "platform/nativebridge.h"
#include "platform/nativehttpclient.h"
#include "platform/osintegration.h"
#include "platform/qtwindowshell.h"
#include "platform/quitrequests.h"
#include "platform/singleinstance.h"
#include "platform/trayicon.h"
#include "platform/urlopenfilter.h"

#include <QApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

// The setup hook's threads use the window shell, so a quit waits for them (the reveal sleeps
// 500 ms at most) before the shell goes; a detached one could post to a deleted shell.
class SetupThreads {
public:
    bool start(std::function<void()> job)
    {
        try {
            m_threads.emplace_back(std::move(job));
            return true;
        } catch (const std::system_error &) {
            return false;
        }
    }

    void join()
    {
        for (std::thread &thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }

    ~SetupThreads() { join(); }

private:
    std::vector<std::thread> m_threads;
};

void writeStandardError(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QWebEngineProfile *createProfile(
    const QString &dataDirectory, const AppContext &context, HttpBodyRoutes &bodies, QObject *parent)
{
    // A named profile keeps localStorage across restarts; the default one is off the record.
    auto *profile = new QWebEngineProfile(QStringLiteral("corvane"), parent);
    profile->setPersistentStoragePath(dataDirectory + QStringLiteral("/webengine"));
    profile->setCachePath(dataDirectory + QStringLiteral("/webengine-cache"));
    profile->installUrlSchemeHandler(
        "corvane", new AssetSchemeHandler(QStringLiteral(":/web"), context.assetKeys, bodies, profile));
    return profile;
}
} // namespace

namespace {
// Everything lives in this scope so that, at exit, windows go first, then the profile
// (which flushes localStorage to disk), then the application object.
int runApplication(int argc, char **argv)
{
    AssetSchemeHandler::registerScheme();
    // Every window shows a page of the app's own origin; one renderer process for all of them
    // keeps each pinned note at a fraction of a process of its own.
    QByteArray chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!chromiumFlags.contains("--process-per-site"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags.append(" --process-per-site").trimmed());
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (shouldComposeInSoftware(chromiumFlags, arguments, qgetenv("QT_QUICK_BACKEND")))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const AppContextResult built = buildAppContextOnLargeStack();
    if (!built.error.isEmpty()) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n", qPrintable(built.error));
        std::exit(101);
    }
    const AppContext &context = built.context;
    const AppConfig &config = context.config;

    QApplication::setApplicationName(config.identifier);
    QApplication::setApplicationVersion(config.version);
    QApplication::setDesktopFileName(config.identifier);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/128x128.png")));
    // Hidden windows keep the app alive; the shell quits when the last window is closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString scheme = config.deepLinkSchemes.value(0, config.identifier);
    const QString dataDirectory = appDataDirectory();
    const QStringList launchLinks = filterDeepLinks(QApplication::arguments().mid(1), scheme);

    // One instance per user: a later launch hands its links over and leaves.
    SingleInstance instance(dataDirectory + QStringLiteral("/instance.sock"));
    if (instance.handOver(launchLinks))
        return 0;

    const AppIdentity identity {config.identifier, config.productName, QApplication::applicationFilePath()};
    const NativeLog log(appDataDirectory);
    const QString serviceUrl = effectiveServiceUrl();
    const HttpScope httpScope(serviceUrl);

    HttpBodyRoutes httpBodies(embeddedWebOrigin());
    QWebEngineProfile *profile = createProfile(dataDirectory, context, httpBodies, &app);
    const QString version = config.version;
    const QString channelLibrary = context.channelLibrary;
    SetupThreads setupThreads;
    QUrl webOrigin = embeddedWebOrigin();
#ifdef CORVANE_WEB_DEV_SERVER
    if (const auto devServer = devServerOrigin(qEnvironmentVariable("CORVANE_DEV_SERVER_URL"))) {
        webOrigin = *devServer;
        log.info(QStringLiteral("development build: the web UI comes from ") + webOrigin.toString());
    } else {
        log.warn(QStringLiteral("CORVANE_DEV_SERVER_URL is not a loopback http address with a port; embedded web UI"));
    }
#endif
    AppPage::setAppOrigin(webOrigin);
    auto shell = std::make_unique<QtWindowShell>(profile, webOrigin,
        [=](const QString &label) { return buildBridgeScript(channelLibrary, label, serviceUrl, version); });

    const std::unique_ptr<Notifier> notifier = makeNotifier(identity);
    const std::unique_ptr<AutostartService> autostart = makeAutostart(identity);
    const std::unique_ptr<GlobalShortcutService> shortcuts = makeGlobalShortcutService();
    DeepLinkHub deepLinks(*shell, scheme);
    NativeHttpClient http(httpScope);
    KeychainSecretStore keychain(config.identifier);
    FileSecretStore secretsFile(dataDirectory + QStringLiteral("/secrets.json"), log);
    FallbackSecretStore secrets(
        keychain, &secretsFile,
        [&](FallbackSecretStore::Fallback to, const QString &reason) {
            const QString place = to == FallbackSecretStore::Fallback::ToBackup
                ? secretsFile.path() + QStringLiteral(" (readable only by you)")
                : QStringLiteral("memory for this run");
            log.warn(QStringLiteral("credential store unavailable, keeping tokens in %1: %2").arg(place, reason));
        },
        [&app](int ms, std::function<void()> task) { QTimer::singleShot(ms, &app, std::move(task)); });
    // What the windows must not lose to a kill: the offline queue, the device, the signed-in user,
    // the pinned notes. Each write is on disk before its command answers.
    ClientStateStore clientState(dataDirectory + QStringLiteral("/client-state.sqlite"), log);
    CommandDispatcher commands(*shell, log, *notifier, secrets, clientState, describeThisDevice(config.productName));
    PlatformGate gate(*shell, context.permissions, config);
    registerGateServices(gate, deepLinks, *autostart);
    BridgeServices bridgeServices {commands, gate, http, httpScope, httpBodies};
    shell->setBridgeFactory([&](const QString &label) { return new NativeBridge(label, bridgeServices); });

    deepLinks.deliver(launchLinks);
    const auto onLaunch = [&](const QStringList &links) {
        if (deepLinks.deliver(links).isEmpty())
            showMainWindow(*shell);
    };
    instance.listen(onLaunch);
    UrlOpenFilter urlOpenFilter([&](const QString &url) { deepLinks.deliver({url}); });
    app.installEventFilter(&urlOpenFilter);
    registerUrlSchemeHandler(identity);

    QObject trayOwner;
    MainWindowHiding mainWindowHiding(log, [&trayOwner] { return trayIconPresent(trayOwner); });
    shell->setMainWindowHiding(&mainWindowHiding);
    // Signals and the session's end quit like "退出": the windows and the profile go in order
    // after the loop, which writes localStorage and cookies to disk.
    OrderlyQuit orderlyQuit(log, [&shell](int status) {
        shell->setQuitting();
        QCoreApplication::exit(status);
    });
    QuitRequests quitRequests([&orderlyQuit](const QString &reason) { orderlyQuit.request(reason); });
    QTimer::singleShot(0, &app, [&] {
        // The setup hook gives these windows their frame, which re-creates the native window,
        // and the reveal shows them; showing them now would only flash a frameless window.
        for (const WindowSpec &window : config.windows)
            shell->createWindow(window, {}, QtWindowShell::Visibility::Hidden);
        // The web engine has started with the first page and reset the signal dispositions.
        if (const auto error = quitRequests.watchSignals())
            log.error(QStringLiteral("termination signals not watched: ") + *error);
        runSetupHook({
            .shell = *shell,
            .log = log,
            .createTray =
                [&] {
                    return createTray(
                        *shell, [](int status) { QCoreApplication::exit(status); }, &trayOwner);
                },
            .registerShortcuts = [&] { return registerShortcuts(*shortcuts, *shell, writeStandardError); },
            .startThread = [&setupThreads](std::function<void()> job) { return setupThreads.start(std::move(job)); },
            .fatal = [](const QString &message) { qFatal("%s", qPrintable(message)); },
        });
    });

    const int status = app.exec();
    setupThreads.join();
    shell.reset(); // windows and their bridges while the services they use still exist
    // Closed windows are deleted later; their pages must be gone before the profile, which
    // flushes localStorage only when nothing uses it any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete profile;
    return status;
}
} // namespace

void run(int argc, char **argv)
{
    std::exit(runApplication(argc, argv));
}

} // namespace corvane
