/*
 * Lets a second launch pass its links to the running instance over a local socket. The launcher
 * sends one line holding a JSON array and waits for "ok"; the listener parses the line, answers
 * and calls onLaunch. Try handOver() before listen(), because listen() removes whatever socket
 * file holds the name.
 */
#include "singleinstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace corvane {

namespace {
constexpr int kTimeoutMs = 2000;
constexpr qint64 kMaxMessageBytes = 64 * 1024;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{ }

bool SingleInstance::handOver(const QStringList &links) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    // Compact JSON has no raw line break, so the newline marks the end of the message, as in
    // ["a","b"] and a newline.
    socket.write(QJsonDocument(QJsonArray::fromStringList(links)).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(kTimeoutMs))
        return false;
    // The running instance answers once it has taken the links.
    return socket.waitForReadyRead(kTimeoutMs) && socket.readAll().startsWith("ok");
}

bool SingleInstance::listen(std::function<void(const QStringList &)> onLaunch)
{
    m_onLaunch = std::move(onLaunch);
    // Access options take effect only if set before listen().
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would block the name.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server.listen(m_socketPath))
        return false;
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLaunch(socket); });
        }
    });
    return true;
}

void SingleInstance::readLaunch(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    // An incomplete line stays buffered until a later readyRead brings the rest.
    if (!socket->canReadLine())
        return;
    // Text that is not a JSON array gives an empty list, which is still answered and passed on.
    const QJsonDocument message = QJsonDocument::fromJson(socket->readLine());
    QStringList links;
    for (const QJsonValue &link : message.array())
        links << link.toString();
    // Answers before onLaunch runs, so the launcher does not wait for that work.
    socket->write("ok\n");
    socket->flush();
    m_onLaunch(links);
}

} // namespace corvane
