#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

// A stand-in for WeChat's API: plain HTTP on 127.0.0.1, port 0, served on its own thread and
// stopped and joined by the destructor. Each GET is answered (status 200) with what the
// responder returns for it, or never answered when it returns nullopt.
class FakeWechat {
public:
    struct Request {
        std::string path;
        std::map<std::string, std::string> query; // decoded
    };
    using Responder = std::function<std::optional<std::string>(const Request &)>;

    explicit FakeWechat(Responder responder);
    ~FakeWechat();
    FakeWechat(const FakeWechat &) = delete;
    FakeWechat &operator=(const FakeWechat &) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<Request> requests() const;

private:
    void serve();
    void answer(int fd);

    Responder m_responder;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::vector<int> m_unanswered;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace corvane::test
