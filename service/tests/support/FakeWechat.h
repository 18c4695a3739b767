#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"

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

    std::string baseUrl() const { return m_server.baseUrl(); }
    std::vector<Request> requests() const;

private:
    Responder m_responder;
    // Last, so it stops before the responder goes.
    LoopbackHttpServer m_server;
};

} // namespace corvane::test
