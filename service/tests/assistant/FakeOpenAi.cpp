#include "assistant/FakeOpenAi.h"

#include <chrono>
#include <thread>

#include <boost/json/serialize.hpp>

namespace corvane::test {

namespace {

FakeOpenAi::Request fromServer(const LoopbackHttpServer::Request &request)
{
    return {request.target, request.header("authorization"), request.body};
}

} // namespace

FakeOpenAi::FakeOpenAi(Responder responder)
    : m_responder(std::move(responder))
    , m_server("fake provider", [this](const LoopbackHttpServer::Request &request, LoopbackHttpServer::Answer &answer) {
        const Script script = m_responder(fromServer(request));
        if (script.silent) {
            answer.hold();
            return;
        }
        answer.start(script.status, "text/event-stream");
        // Paced, so the client sees the pieces arrive one by one.
        for (const auto &piece : script.pieces) {
            answer.write(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    })
{ }

std::vector<FakeOpenAi::Request> FakeOpenAi::requests() const
{
    std::vector<Request> out;
    for (const auto &request : m_server.requests()) {
        out.push_back(fromServer(request));
    }
    return out;
}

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

} // namespace corvane::test
