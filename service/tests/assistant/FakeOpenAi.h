#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"

namespace corvane::test {

class TestServer;

// A stand-in for an OpenAI-compatible provider: plain HTTP on 127.0.0.1, port 0, each request on
// a thread of its own (as a provider answers many callers at once), stopped and joined by the
// destructor. Each request gets what its script says: a status and body pieces written one by
// one, or silence with the connection held open.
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
        // Runs before piece i goes out, on the request's thread: a delay, or a wait for the test.
        std::function<void(std::size_t)> beforePiece = {};
        // After the pieces the answer neither goes on nor ends, as a provider that stalls; the
        // fake waits (up to 10 s) for the caller to hang up.
        bool stallAfter = false;
    };
    using Responder = std::function<Script(const Request &)>;

    explicit FakeOpenAi(Responder responder);

    std::string baseUrl() const { return m_server.baseUrl() + "/v1"; }
    std::vector<Request> requests() const;
    // Stalled answers whose caller hung up.
    std::size_t hangUps() const { return m_hangUps.load(); }

    // An event stream of delta pieces, ended with [DONE] when `finish` is set.
    static std::vector<std::string> deltas(const std::vector<std::string> &contents, bool finish);

private:
    Responder m_responder;
    std::atomic<std::size_t> m_hangUps {0};
    // Last, so it stops before the responder goes.
    LoopbackHttpServer m_server;
};

// Makes the fake the service's default provider, as an administrator does.
void useAsProvider(TestServer &server, const FakeOpenAi &fake, const std::string &apiKey);

} // namespace corvane::test
