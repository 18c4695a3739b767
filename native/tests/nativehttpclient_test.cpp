/*
 * Runs the HTTP client against a real TCP server on the local machine, with both ends in one
 * thread. The server stays silent until a test writes raw HTTP to a socket, so the test decides
 * when an answer starts, continues or stops. Nothing moves unless events are processed, which is
 * why the tests spin the event loop and poll conditions. Sinks record their calls, and requests
 * belong to an owner object whose destruction or cancel aborts them without any call to the sink.
 */
#include "platform/nativehttpclient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>

using namespace corvane;

namespace {

// A peer that takes connections and answers only when told to.
struct SilentServer {
    QTcpServer server;
    // The sockets are children of `server`, which deletes them, so these pointers must not be used
    // after it is gone.
    QList<QTcpSocket *> sockets;

    SilentServer()
    {
        // Without a port argument the system picks a free one, which `url()` reads back; parallel
        // test runs therefore do not collide.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                sockets.append(socket);
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/v1/tasks").arg(server.serverPort()); }

    // Connections whose request head has arrived. A request aborted before it was written leaves
    // its connection open for the next one, so the tests wait for this before they abort.
    qsizetype requestsReceived() const
    {
        // `peek` leaves the bytes in the socket, so the count stays right however often it is
        // polled. The blank line marks the end of a request head.
        return std::count_if(
            sockets.begin(), sockets.end(), [](QTcpSocket *socket) { return socket->peek(8192).contains("\r\n\r\n"); });
    }
};

// Processes events until the condition holds or the time is up. The condition is checked once more
// at the end, so a success during the last round still counts.
bool spinUntil(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets the full time pass, for tests that must show something does not happen; there is no
// condition to wait for.
void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct SinkLog {
    int heads = 0;
    QByteArray body;
    int ends = 0;
    QStringList failures;

    // The callbacks keep a pointer to this object, so it must outlive its requests. The tests
    // declare the log before the owner: locals are destroyed in reverse order, and the owner's end
    // aborts what is still running.
    NativeHttpClient::Sink sink()
    {
        return {
            [this](const NativeHttpClient::Head &) { ++heads; },
            [this](const QByteArray &data) { body += data; },
            [this] { ++ends; },
            [this](const QString &message) { failures << message; },
        };
    }
};

class NativeHttpClientTest : public ::testing::Test {
protected:
    // The order of these members matters: the scope needs the port of a listening server, and the
    // client needs the scope.
    SilentServer peer;
    HttpScope scope {peer.url()};
    NativeHttpClient client {scope};

    HttpRequestSpec get() const { return {"GET", peer.url(), {}, {}}; }
};

TEST_F(NativeHttpClientTest, AnAnswerReachesTheSinkHeadBodyEnd)
{
    SinkLog log;
    QObject owner;
    client.start(get(), log.sink(), &owner);
    ASSERT_TRUE(spinUntil([&] { return peer.requestsReceived() == 1; }));
    peer.sockets.first()->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    // Waiting for a failure as well ends the wait early when the request goes wrong, instead of
    // using up the whole time limit.
    ASSERT_TRUE(spinUntil([&] { return log.ends + log.failures.size() > 0; }));
    EXPECT_EQ(log.heads, 1);
    EXPECT_EQ(log.body, "hello");
    EXPECT_EQ(log.ends, 1);
    EXPECT_TRUE(log.failures.isEmpty());
}

// A window's bridge owns its requests and its sinks reach into it; when the window goes,
// the sinks must not run while the bridge is half destroyed.
TEST_F(NativeHttpClientTest, AnOwnerThatGoesAbortsItsRequestsWithoutCallingTheirSinks)
{
    SinkLog log;
    auto owner = std::make_unique<QObject>();
    SinkLog otherLog;
    QObject otherOwner;
    client.start(get(), log.sink(), owner.get());
    client.start(get(), log.sink(), owner.get());
    client.start(get(), otherLog.sink(), &otherOwner);
    ASSERT_TRUE(spinUntil([&] { return peer.requestsReceived() == 3; }));

    owner.reset();
    // Checked before any event is processed, to catch a sink called from within the owner's
    // destruction. The same check at the end catches calls that arrive later.
    EXPECT_EQ(log.heads + log.ends + log.failures.size(), 0);
    ASSERT_TRUE(spinUntil([&] {
        int closed = 0;
        for (QTcpSocket *socket : peer.sockets)
            closed += socket->state() == QAbstractSocket::UnconnectedState;
        return closed == 2;
    })) << "both of the owner's connections close";

    // The one socket still connected must belong to the other owner, so the state finds it without
    // relying on the order of connections.
    for (QTcpSocket *socket : peer.sockets) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
    ASSERT_TRUE(spinUntil([&] { return otherLog.ends == 1; })) << "the other owner's request carries on";
    EXPECT_EQ(otherLog.body, "ok");
    spinFor(100);
    EXPECT_EQ(log.heads + log.ends + log.failures.size(), 0);
}

// The live event stream is an answer that never ends: each piece must reach the page as it
// arrives, nothing may end it while the service keeps it open, and its window going ends it.
TEST_F(NativeHttpClientTest, AnAnswerThatStaysOpenDeliversEachPieceUntilItsOwnerGoes)
{
    SinkLog log;
    auto owner = std::make_unique<QObject>();
    client.start(get(), log.sink(), owner.get());
    ASSERT_TRUE(spinUntil([&] { return peer.requestsReceived() == 1; }));
    QTcpSocket *socket = peer.sockets.first();
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Chunk sizes are hexadecimal: `1c` is 28 bytes, 13 for the event line, 14 for the data line
    // and 1 for the blank line. No zero-sized chunk follows, so the answer stays open.
    socket->write("1c\r\nevent: ready\ndata: {\"v\":1}\n\n\r\n");
    ASSERT_TRUE(spinUntil([&] { return log.body.endsWith("\n\n"); }));
    EXPECT_EQ(log.heads, 1);

    // A quiet spell with no data must neither end the answer nor make it fail.
    spinFor(1500);
    socket->write("8\r\n: ping\n\n\r\n");
    ASSERT_TRUE(spinUntil([&] { return log.body.endsWith(": ping\n\n"); }));
    EXPECT_EQ(log.body, "event: ready\ndata: {\"v\":1}\n\n: ping\n\n");
    EXPECT_EQ(log.ends + log.failures.size(), 0) << "an open answer is not over";

    owner.reset();
    ASSERT_TRUE(spinUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    spinFor(100);
    EXPECT_EQ(log.ends + log.failures.size(), 0);
}

TEST_F(NativeHttpClientTest, OnlyTheOwnerCancelsAndACancelIsSilent)
{
    SinkLog log;
    QObject owner;
    QObject stranger;
    const int id = client.start(get(), log.sink(), &owner);
    ASSERT_TRUE(spinUntil([&] { return peer.requestsReceived() == 1; }));

    // The number is valid but the caller is not the owner, so the connection must still be open
    // after the wait.
    client.cancel(id, &stranger);
    spinFor(100);
    EXPECT_EQ(peer.sockets.first()->state(), QAbstractSocket::ConnectedState);

    client.cancel(id, &owner);
    ASSERT_TRUE(spinUntil([&] { return peer.sockets.first()->state() == QAbstractSocket::UnconnectedState; }));
    spinFor(100);
    EXPECT_EQ(log.heads + log.ends + log.failures.size(), 0);
}

} // namespace

// The test program has its own `main` because Qt's sockets and event processing need an
// application object, which must exist before the tests run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
