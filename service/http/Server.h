#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpTypes.h"

namespace corvane::http {

// HTTP/1.1 server with keep-alive on one event-loop thread. Requests are handled one at a time
// on that thread, which is also where the periodic tasks run, so the handler needs no locks.
// An answer may stream (HttpResponse::openStream): its connection then keeps only the socket
// and what waits to be written, until the stream ends or the server stops (which lets a stream
// that ends by itself finish first, as it does any answer in progress).
class Server {
public:
    using Handler = std::function<HttpResponse(HttpRequest &)>;
    // Largest body accepted for a request target.
    using BodyLimit = std::function<std::size_t(std::string_view target)>;

    Server(Handler handler, BodyLimit bodyLimit);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens; an error text when that fails. Port 0 picks a free port.
    std::optional<std::string> listen(const std::string &host, std::uint16_t port);
    std::uint16_t port() const;

    // Runs `task` on the event loop every `period`, first after one period.
    void every(std::chrono::milliseconds period, std::function<void()> task);
    void stopOnSignals();
    // Runs `task` on the event-loop thread.
    void post(std::function<void()> task);
    // Runs `task` on the event-loop thread once `delay` has passed (not at all after stop()).
    void after(std::chrono::milliseconds delay, std::function<void()> task);

    // A timer of the event loop that can be set again, earlier or later: it runs `task` once
    // per setting, the last one winning. Add alarms before run(); set them on the loop thread.
    using AlarmId = std::size_t;
    AlarmId addAlarm(std::function<void()> task);
    void setAlarm(AlarmId alarm, std::chrono::milliseconds delay);

    // Blocks until stop().
    void run();
    // Safe from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvane::http
