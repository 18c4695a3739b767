#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"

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

    std::string baseUrl() const { return m_server.baseUrl() + "/v1"; }
    std::vector<Request> requests() const;

    // An event stream of delta pieces, ended with [DONE] when `finish` is set.
    static std::vector<std::string> deltas(const std::vector<std::string> &contents, bool finish);

private:
    Responder m_responder;
    // Last, so it stops before the responder goes.
    LoopbackHttpServer m_server;
};

} // namespace corvane::test
