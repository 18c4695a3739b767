#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

// A stand-in for an OpenAI-compatible provider: plain HTTP on 127.0.0.1, port 0, on its own
// thread, stopped and joined by the destructor. Each request gets what its script says: a
// status and body pieces written one by one, or silence with the connection held open.
class FakeOpenAi {
public:
    struct Request {
        std::string path;
        std::string authorization;
        std::string body;
    };
    struct Script {
        int status = 200;
        std::vector<std::string> pieces;
        bool silent = false;
    };
    using Responder = std::function<Script(const Request &)>;

    explicit FakeOpenAi(Responder responder);
    ~FakeOpenAi();
    FakeOpenAi(const FakeOpenAi &) = delete;
    FakeOpenAi &operator=(const FakeOpenAi &) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }
    std::vector<Request> requests() const;

    // An event stream of delta pieces, ended with [DONE] when `finish` is set.
    static std::vector<std::string> deltas(const std::vector<std::string> &contents, bool finish);

private:
    void serve();
    void answer(int fd);

    Responder m_responder;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::vector<int> m_held;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace corvane::test
