/*
 * Plays scripted chat-completion answers over a loopback HTTP server and registers that server
 * with a service under test. For each request the responder picks a script, and the handler turns
 * it into silence, or into a status followed by paced body pieces and an optional stall. The
 * server keeps the requests it received, so a test can check afterwards what path, authorization
 * and body reached the provider.
 */
#include "assistant/FakeOpenAi.h"

#include <thread>

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "domain/administration/AdminRoles.h"
#include "domain/kernel/Env.h"
#include "support/TestServer.h"

namespace corvane::test {

namespace {

FakeOpenAi::Request fromServer(const LoopbackHttpServer::Request &request)
{
    return {request.target, request.header("authorization"), request.body};
}

} // namespace

// The handler runs on the request's own thread and calls the one stored responder without a lock,
// so a responder that changes state must cope with concurrent calls.
FakeOpenAi::FakeOpenAi(Responder responder)
    : m_responder(std::move(responder))
    , m_server(
          "fake provider",
          [this](const LoopbackHttpServer::Request &request, LoopbackHttpServer::Answer &answer) {
              const Script script = m_responder(fromServer(request));
              // Decided before start(), so a silent script sends not even a status line; its
              // status and pieces are ignored.
              if (script.silent) {
                  answer.hold();
                  return;
              }
              answer.start(script.status, "text/event-stream");
              for (std::size_t i = 0; i < script.pieces.size(); ++i) {
                  if (script.beforePiece) {
                      script.beforePiece(i);
                  }
                  answer.write(script.pieces[i]);
                  // Paced, so the client sees the pieces arrive one by one.
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              // A wait that runs out after 10 s leaves the counter alone, so hangUps() tells an
              // early hang-up from a caller that stayed.
              if (script.stallAfter && answer.waitForHangUp(std::chrono::seconds(10))) {
                  ++m_hangUps;
              }
          },
          LoopbackHttpServer::Connections::Concurrent)
{ }

std::vector<FakeOpenAi::Request> FakeOpenAi::requests() const
{
    std::vector<Request> out;
    for (const auto &request : m_server.requests()) {
        out.push_back(fromServer(request));
    }
    return out;
}

// With finish unset, both the "stop" chunk and [DONE] are left out, which is how tests make a
// stream that breaks off after its last delta.
std::vector<std::string> FakeOpenAi::deltas(const std::vector<std::string> &contents, bool finish)
{
    namespace json = boost::json;
    std::vector<std::string> pieces;
    for (const auto &content : contents) {
        const json::object chunk {{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"},
            {"choices",
                json::array {json::object {
                    {"index", 0}, {"delta", json::object {{"content", content}}}, {"finish_reason", nullptr}}}}};
        pieces.push_back("data: " + json::serialize(chunk) + "\n\n");
    }
    if (finish) {
        pieces.push_back(R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
                         "\n\ndata: [DONE]\n\n");
    }
    return pieces;
}

void useAsProvider(TestServer &server, const FakeOpenAi &fake, const std::string &apiKey)
{
    const HttpClient http = server.client();
    // The token is issued before the role is granted, so the calls below rely on the service
    // honouring a role given after sign-in.
    const std::string admin = server.emailUser("root@example.com").accessToken;
    server.service().runOnLoop(
        [](Env &env) { adminroles::setAdmin(env.db, env.clock.nowMs(), "root@example.com", true); });
    const auto added = http.post("/api/v1/admin/ai/providers",
        toJson({{"name", "fake"}, {"provider", "openai"}, {"baseUrl", fake.baseUrl()}, {"apiKey", apiKey},
            {"model", "fake-model"}, {"temperature", 0.2}, {"maxTokens", 300}}),
        admin);
    ASSERT_EQ(added.status, 200) << added.message();
    const std::string id(added.data().at("id").as_string());
    ASSERT_EQ(http.post("/api/v1/admin/ai/providers/" + id + "/default", "", admin).status, 200);
}

} // namespace corvane::test
