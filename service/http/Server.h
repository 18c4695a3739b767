#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpTypes.h"

namespace corvane::http {

// HTTP/1.1 server with keep-alive on one or more lanes: a lane is an event loop on a thread of
// its own with a handler of its own. One acceptor (on a thread of its own) hands the connections
// to the lanes in turn; each lane handles its connections' requests one at a time, so a handler needs no
// locks for what only its lane touches (its database connection, its App). Lane 0 is also where
// the periodic tasks, alarms and posted tasks run unless a lane is named.
// An answer may stream (HttpResponse::openStream): its connection then keeps only the socket
// and what waits to be written, until the stream ends or the server stops (which lets a stream
// that ends by itself finish first, as it does any answer in progress). Stopping stops every
// lane the same way and joins their threads.
class Server {
public:
    using Handler = std::function<HttpResponse(HttpRequest &)>;
    // Largest body accepted for a request target.
    using BodyLimit = std::function<std::size_t(std::string_view target)>;

    // One lane.
    Server(Handler handler, BodyLimit bodyLimit);
    // A lane per handler; lane i's handler runs on lane i's thread only.
    Server(std::vector<Handler> handlers, BodyLimit bodyLimit);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens; an error text when that fails. Port 0 picks a free port.
    std::optional<std::string> listen(const std::string &host, std::uint16_t port);
    std::uint16_t port() const;

    std::size_t lanes() const;
    // The lane whose thread calls, if it is one of this server's.
    std::optional<std::size_t> currentLane() const;

    // Runs `task` on lane 0 every `period`, first after one period.
    void every(std::chrono::milliseconds period, std::function<void()> task);
    void stopOnSignals();
    // Runs `task` on lane 0's thread, or on the named lane's.
    void post(std::function<void()> task);
    void post(std::size_t lane, std::function<void()> task);
    // Runs `task` on lane 0 after what the calling lane runs now is done (a request and its
    // transaction), wherever it is called from.
    void postAfterCurrentStep(std::function<void()> task);
    // Runs `task` on lane 0's (or the named lane's) thread once `delay` has passed (not at all
    // after stop()).
    void after(std::chrono::milliseconds delay, std::function<void()> task);
    void after(std::size_t lane, std::chrono::milliseconds delay, std::function<void()> task);

    // A timer of a lane (lane 0 unless named) that can be set again, earlier or later: it runs
    // `task` once per setting, the last one winning. Add alarms before run(); set them on their
    // lane's thread.
    using AlarmId = std::size_t;
    AlarmId addAlarm(std::function<void()> task);
    AlarmId addAlarm(std::size_t lane, std::function<void()> task);
    void setAlarm(AlarmId alarm, std::chrono::milliseconds delay);

    // Runs every lane, lane 0 on the calling thread; blocks until stop() and all lanes are done.
    void run();
    // Safe from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvane::http
