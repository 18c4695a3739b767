/*
 * Shows a desktop notification with one blocking D-Bus call, returning nothing on success and an
 * error text otherwise.
 */
#include "dbusnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace corvane {

DBusNotifier::DBusNotifier(QString appName)
    : m_appName(std::move(appName))
{ }

std::optional<QString> DBusNotifier::notify(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return bus.lastError().message().isEmpty() ? QStringLiteral("D-Bus session bus is not available")
                                                   : bus.lastError().message();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    // D-Bus matches arguments by type and order, hence the explicit uint and int. The 0 replaces
    // no earlier notification, and -1 leaves the display time to the server.
    call << m_appName << uint(0) << QString() << title << body << QStringList() << QVariantMap() << int(-1);
    // The calling thread waits here for up to five seconds.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage();
    return std::nullopt;
}

} // namespace corvane
