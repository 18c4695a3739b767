/*
 * Reads, writes and deletes secrets through asynchronous QtKeychain jobs. Both public calls first
 * ask unavailable(), which looks for a credential service on the session bus, except on macOS. If
 * there is none, Done runs at once, before read or write returns; otherwise it runs when the job
 * finishes. Callers must cope with both orders.
 */
#include "keychainsecretstore.h"

#include <qt6keychain/keychain.h>

#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

namespace corvane {

namespace {
void startJob(QKeychain::Job *job, const QString &key, std::function<void(QKeychain::Job *)> onFinished)
{
    // The job deletes itself after finishing, so nobody may keep the pointer beyond the callback.
    job->setAutoDelete(true);
    // QtKeychain's own fallback is a settings file with default permissions; a failure here
    // hands over to FileSecretStore instead.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job,
        [onFinished = std::move(onFinished)](QKeychain::Job *done) { onFinished(done); });
    job->start();
}

#ifndef Q_OS_MACOS
std::optional<QString> missingSecretService()
{
    // Without an address D-Bus would autolaunch a bus of its own, whose keyring then prompts
    // on a display nobody watches and grabs the keyboard, so that no global shortcut fires.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("no D-Bus session bus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no D-Bus session bus");
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return QStringLiteral("no D-Bus session bus");
    // The Secret Service, or KWallet, which QtKeychain uses on KDE.
    const QStringList stores = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
        QStringLiteral("org.kde.kwalletd5")};
    // A store that is already running settles the matter without the second bus call.
    for (const QString &name : stores) {
        if (daemon->isServiceRegistered(name).value())
            return std::nullopt;
    }
    // A store that is not running still counts if D-Bus can start it on demand. If this call
    // fails, the reply is invalid and no store is taken to exist.
    const QDBusReply<QStringList> activatable = daemon->call(QStringLiteral("ListActivatableNames"));
    for (const QString &name : stores) {
        if (activatable.isValid() && activatable.value().contains(name))
            return std::nullopt;
    }
    return QStringLiteral("no Secret Service on the D-Bus session bus");
}
#endif
} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{ }

const std::optional<QString> &KeychainSecretStore::unavailable()
{
#ifndef Q_OS_MACOS
    // The search runs once per object, so a service that appears later is not noticed by this one.
    // On macOS m_unavailable stays empty and requests go ahead.
    if (!m_checked)
        m_unavailable = missingSecretService();
#endif
    m_checked = true;
    return m_unavailable;
}

void KeychainSecretStore::read(const QString &key, Done done)
{
    if (const auto &reason = unavailable())
        return done({std::nullopt, *reason});
    startJob(new QKeychain::ReadPasswordJob(m_service), key, [done](QKeychain::Job *job) {
        // A key that was never stored is no error: the result carries neither a value nor a
        // message.
        if (job->error() == QKeychain::EntryNotFound)
            return done({});
        if (job->error() != QKeychain::NoError)
            return done({std::nullopt, job->errorString()});
        done({static_cast<QKeychain::ReadPasswordJob *>(job)->textData(), std::nullopt});
    });
}

void KeychainSecretStore::write(const QString &key, const std::optional<QString> &value, Done done)
{
    // Writing and deleting share this ending. EntryNotFound counts as success, so deleting a
    // missing key does what was asked.
    const auto finish = [done](QKeychain::Job *job) {
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            return done({std::nullopt, job->errorString()});
        done({});
    };
    if (const auto &reason = unavailable())
        return done({std::nullopt, *reason});
    // No value means delete; an empty string is still a value and gets written.
    if (!value) {
        startJob(new QKeychain::DeletePasswordJob(m_service), key, finish);
        return;
    }
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(*value);
    startJob(job, key, finish);
}

} // namespace corvane
