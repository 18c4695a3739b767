/*
 * Turns the raw requests of a loopback HTTP server into decoded paths and queries, and answers
 * each with JSON from the test's responder. Requests are parsed once to be answered and again,
 * from the server's own record, when the test asks for them.
 */
#include "support/FakeWechat.h"

#include <boost/url/parse.hpp>

namespace corvane::test {

namespace {

// nullopt when the target is no path-and-query.
std::optional<FakeWechat::Request> fromServer(const LoopbackHttpServer::Request &request)
{
    const auto target = boost::urls::parse_origin_form(request.target);
    if (!target) {
        return std::nullopt;
    }
    FakeWechat::Request out {std::string(target->path()), {}};
    for (const auto &param : target->params()) {
        // emplace keeps the first value of a repeated key: "a=1&a=2" gives a=1.
        out.query.emplace(param.key, param.value);
    }
    return out;
}

} // namespace

FakeWechat::FakeWechat(Responder responder)
    : m_responder(std::move(responder))
    , m_server(
          "fake WeChat server", [this](const LoopbackHttpServer::Request &request, LoopbackHttpServer::Answer &answer) {
              const auto parsed = fromServer(request);
              if (!parsed) {
                  return; // closed unanswered
              }
              const auto body = m_responder(*parsed);
              // Holding the connection leaves the client to run into its own time-out instead of
              // seeing a close.
              if (!body) {
                  answer.hold();
                  return;
              }
              answer.send(200, "application/json", *body);
          })
{ }

// Includes requests that were held unanswered, and leaves out those whose target does not parse.
std::vector<FakeWechat::Request> FakeWechat::requests() const
{
    std::vector<Request> out;
    for (const auto &request : m_server.requests()) {
        if (auto parsed = fromServer(request)) {
            out.push_back(std::move(*parsed));
        }
    }
    return out;
}

} // namespace corvane::test
