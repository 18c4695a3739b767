#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::test {

// Plain HTTP on 127.0.0.1, port 0, for fakes of outside services. Connections are taken one at
// a time on the server's own thread, or each on a thread of its own: each request is recorded,
// then handed to the handler, then the connection is closed unless the handler held it open. The
// destructor stops and joins.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target; // as sent, query included
        std::string head; // request line and headers
        std::string body;

        // The first header of that name (any case), or "".
        std::string header(std::string_view name) const;
    };

    // The handler's side of one connection.
    class Answer {
    public:
        // A whole answer, with its length.
        void send(int status, std::string_view contentType, std::string_view body);
        // A head without a length: the body is what write() sends until the connection closes.
        void start(int status, std::string_view contentType);
        void write(std::string_view piece);
        // Left open and unanswered until the server stops.
        void hold() { m_held = true; }
        // Waits for the client to hang up; false when it has not within `timeout` (or the server
        // stops first).
        bool waitForHangUp(std::chrono::milliseconds timeout);

    private:
        friend class LoopbackHttpServer;
        Answer(int fd, const std::atomic<bool> &stopping)
            : m_fd(fd)
            , m_stopping(stopping)
        { }
        int m_fd;
        const std::atomic<bool> &m_stopping;
        bool m_held = false;
    };

    using Handler = std::function<void(const Request &, Answer &)>;
    // Concurrent: the handler runs on a thread per connection and must be safe to run so.
    enum class Connections { OneAtATime, Concurrent };

    // `name` only says which fake could not start.
    LoopbackHttpServer(std::string_view name, Handler handler, Connections connections = Connections::OneAtATime);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    std::uint16_t port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<Request> requests() const;

private:
    void serve();
    void answer(int fd);

    Handler m_handler;
    Connections m_connections;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping {false};
    mutable std::mutex m_mutex;
    std::vector<int> m_held;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_connectionThreads; // touched by the serving thread only
    std::thread m_thread;
};

} // namespace corvane::test
