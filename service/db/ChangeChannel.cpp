/*
 * Carries change notices between connections through PostgreSQL's LISTEN/NOTIFY. notifyChange
 * sends on the caller's connection, while a ChangeListener keeps one of its own, whose thread
 * loops through connecting, waiting and delivering. A null `conn` means the connection is lost:
 * drop sets it, and ensureConnected replaces it on a later pass and reports the gap through
 * onReconnected. The connection belongs to the constructor until the thread starts, to the thread
 * until it is joined, and to the destructor after that, so no lock guards it.
 */
#include "db/ChangeChannel.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

#include <libpq-fe.h>

#include "db/DbError.h"

namespace corvane::db {

namespace {

// A name PostgreSQL accepts as a channel whatever the schema is called (identifiers stop at
// 63 bytes), the same on every connection to the schema.
constexpr const char *kChannelSql = "'corvane_events_' || md5(current_schema())";
// A connection quiet this long is asked whether it is still there: a cut network may leave
// no trace on an idle socket.
constexpr int kQuietCheckMs = 30'000;
// The wait doubles after each failed attempt: 100 ms, 200, 400, 800, 1600, 3200, then 5000, where
// the cap replaces 6400 and later doublings.
constexpr auto kFirstRetry = std::chrono::milliseconds(100);
constexpr auto kLastRetry = std::chrono::seconds(5);

std::string lastError(PGconn *conn)
{
    std::string text = PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool runs(PGconn *conn, const std::string &sql, std::string *firstValue = nullptr)
{
    PGresult *result = PQexec(conn, sql.c_str());
    const auto status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    // The value lives inside `result`, so it is copied out before PQclear. Without a row
    // `firstValue` is left as it was.
    if (ok && firstValue != nullptr && PQntuples(result) > 0) {
        *firstValue = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
    return ok;
}

PGconn *connectAndListen(const std::string &url)
{
    PGconn *conn = PQconnectdb(url.c_str());
    std::string channel;
    bool ok = PQstatus(conn) == CONNECTION_OK
        // Named, so an operator can tell it from the request connections in pg_stat_activity.
        && runs(conn, "SET application_name = 'corvane-events'")
        && runs(conn, std::string("SELECT ") + kChannelSql, &channel) && !channel.empty();
    if (ok) {
        // LISTEN takes a name, not an expression, so the SELECT computes the channel first and the
        // result is then quoted as an identifier.
        char *quoted = PQescapeIdentifier(conn, channel.c_str(), channel.size());
        ok = quoted != nullptr && runs(conn, std::string("LISTEN ") + quoted);
        PQfreemem(quoted);
    }
    if (!ok) {
        // libpq's message names the host and the reason, never the password.
        const std::string message = lastError(conn);
        PQfinish(conn);
        throw DbUnavailable("cannot listen for changes on PostgreSQL: " + message);
    }
    return conn;
}

} // namespace

void notifyChange(Database &db, std::string_view payload)
{
    // pg_notify, unlike NOTIFY, accepts an expression as the channel, so sender and listener can
    // share kChannelSql.
    db.prepare(std::string("SELECT pg_notify(") + kChannelSql + ", ?)").bind(1, payload).step();
}

struct ChangeListener::Impl {
    std::string url;
    OnPayload onPayload;
    OnReconnected onReconnected;
    PGconn *conn = nullptr;
    // Written once to stop the thread out of its wait.
    int stopPipe[2] = {-1, -1};
    std::atomic<bool> stopping {false};
    std::thread thread;

    void run();
    bool ensureConnected(std::chrono::milliseconds &retry);
    void drop(const char *why);
    void deliver();
    // Waits up to `timeout`, less when told to stop.
    void pause(std::chrono::milliseconds timeout) const;
};

ChangeListener::ChangeListener(const std::string &url, OnPayload onPayload, OnReconnected onReconnected)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->url = url;
    m_impl->onPayload = std::move(onPayload);
    m_impl->onReconnected = std::move(onReconnected);
    // Connected on the caller's thread, so a failure leaves the constructor as an exception before
    // there is a thread to stop.
    m_impl->conn = connectAndListen(url);
    if (::pipe(m_impl->stopPipe) != 0) {
        PQfinish(m_impl->conn);
        throw DbError("cannot make the change listener's stop pipe");
    }
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

ChangeListener::~ChangeListener()
{
    // Set before the byte is written, so the woken thread sees it. The byte is not read back: the
    // pipe stays readable and a later wait returns at once.
    m_impl->stopping = true;
    const char stop = 's';
    [[maybe_unused]] const auto written = ::write(m_impl->stopPipe[1], &stop, 1);
    m_impl->thread.join();
    PQfinish(m_impl->conn);
    ::close(m_impl->stopPipe[0]);
    ::close(m_impl->stopPipe[1]);
}

void ChangeListener::Impl::run()
{
    auto retry = std::chrono::milliseconds(kFirstRetry);
    while (!stopping) {
        if (!ensureConnected(retry)) {
            continue;
        }
        // The socket is asked for on each pass because a reconnect changes it.
        pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, kQuietCheckMs);
        if (stopping || (ready < 0 && errno == EINTR)) {
            continue;
        }
        // The wait timed out. Even a good answer goes on to deliver, since notices may have come
        // in along with it.
        if (ready == 0) {
            if (!runs(conn, "SELECT 1")) {
                drop("stopped answering");
                continue;
            }
        } else if (PQconsumeInput(conn) == 0) {
            drop("was closed");
            continue;
        }
        deliver();
    }
}

bool ChangeListener::Impl::ensureConnected(std::chrono::milliseconds &retry)
{
    if (conn != nullptr) {
        return true;
    }
    try {
        conn = connectAndListen(url);
    } catch (const DbError &) {
        pause(retry); // PostgreSQL is away; the request connections report that themselves
        retry = std::min<std::chrono::milliseconds>(retry * 2, kLastRetry);
        return false;
    }
    retry = kFirstRetry;
    std::cerr << "corvane-service: listening for changes again" << std::endl;
    // Called before run delivers notices from the new connection, so the owner can first catch up
    // on what it missed.
    onReconnected();
    return true;
}

void ChangeListener::Impl::drop(const char *why)
{
    std::cerr << "corvane-service: the connection listening for changes " << why << ": " << lastError(conn)
              << "; reconnecting" << std::endl;
    PQfinish(conn);
    conn = nullptr;
}

void ChangeListener::Impl::deliver()
{
    // PQnotifies hands out only what libpq has already read, so PQconsumeInput or a query must
    // come first. The payload is copied and the notice freed before the callback runs.
    while (PGnotify *notice = PQnotifies(conn)) {
        std::string payload = notice->extra != nullptr ? notice->extra : "";
        PQfreemem(notice);
        onPayload(std::move(payload));
    }
}

void ChangeListener::Impl::pause(std::chrono::milliseconds timeout) const
{
    pollfd stop {stopPipe[0], POLLIN, 0};
    ::poll(&stop, 1, static_cast<int>(timeout.count()));
}

} // namespace corvane::db
