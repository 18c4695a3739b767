/*
 * Reads the configuration, the permissions, the web channel script and the list of web assets out
 * of the Qt resources and gathers them into one AppContext. The work runs on a short-lived thread
 * with a stack size of its own, and the caller blocks until that thread has ended. Failures found
 * while reading come back as text in AppContextResult::error, so a caller must check it before
 * using the context.
 */
#include "appcontext.h"

#include "platform/assetschemehandler.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

#include <pthread.h>

namespace corvane {

namespace {
constexpr size_t kContextStackSize = 8 * 1024 * 1024;

std::optional<QByteArray> readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Nothing comes back for a file that cannot be opened, for invalid JSON, or for valid JSON whose
// top level is not an object, such as [].
std::optional<QJsonObject> readJsonResource(const QString &path)
{
    const auto bytes = readResource(path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

AppContextResult buildAppContext()
{
    AppContextResult result;
    const auto config = readJsonResource(QStringLiteral(":/config/config.json"));
    const auto permissions = readJsonResource(QStringLiteral(":/config/permissions.json"));
    const auto channel = readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!config || !permissions || !channel) {
        result.error = QStringLiteral("embedded configuration, permissions or channel script missing");
        return result;
    }
    AppConfigResult parsed = parseAppConfig(*config);
    if (!parsed.error.isEmpty()) {
        result.error = parsed.error;
        return result;
    }
    result.context.config = parsed.config;
    result.context.permissions = PermissionTable::fromJson(*permissions);
    result.context.assetKeys = listAssetKeys(QStringLiteral(":/web"));
    result.context.channelLibrary = QString::fromUtf8(*channel);
    // The context is already filled in when this error is set, so only an empty error text marks a
    // usable result.
    if (!result.context.assetKeys.contains(QStringLiteral("index.html")))
        result.error = QStringLiteral("embedded web UI has no index.html");
    return result;
}

void *contextThreadMain(void *out)
{
    *static_cast<AppContextResult *>(out) = buildAppContext();
    return nullptr;
}
} // namespace

AppContextResult buildAppContextOnLargeStack()
{
    // The new thread writes into this local, so it must be joined before the function returns it.
    AppContextResult result;
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextStackSize) != 0
        || pthread_create(&thread, &attributes, contextThreadMain, &result) != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    return result;
}

} // namespace corvane
