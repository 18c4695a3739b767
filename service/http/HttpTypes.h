#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::http {

// Transport-neutral request, so only the server translation unit sees Beast.
struct HttpRequest {
    std::string method;
    std::string target;
    std::string path;
    std::map<std::string, std::string> query;
    std::vector<std::pair<std::string, std::string>> headers; // names lower-case
    std::string body;
    std::string remoteAddress;
    // Set by the server when it could not read the request at all.
    std::optional<int> transportError;

    std::optional<std::string_view> header(std::string_view lowerName) const;
};

class LaterAnswer;
class BodyStream;

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set when the answer is finished later (after work on the worker pool); the rest of
    // this response is then unused and the server waits for `later`.
    std::shared_ptr<LaterAnswer> later;
    // Set for an answer whose body stays open (an event stream): the status and headers go out
    // with no length, and this receives the body to write to, at once, on the event-loop thread.
    // The connection ends with the body.
    std::function<void(std::shared_ptr<BodyStream>)> openStream;
    // With openStream: the body ends by itself (an answer still being written, unlike an event
    // stream), so a stopping server lets it finish as it does other answers in progress.
    bool streamEnds = false;
};

// The open body of a streamed answer. Used only on the event-loop thread.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // Queues bytes for the client; nothing once closed.
    virtual void write(std::string_view bytes) = 0;
    // Bytes queued and not yet taken by the network: a client that stopped reading lets them grow.
    virtual std::size_t unsent() const = 0;
    // Ends the stream once what is queued has gone out.
    virtual void finish() = 0;
    // Ends it at once, dropping what is queued.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Runs once, when the stream ends for whatever reason (the client went, close, finish, stop).
    virtual void onClosed(std::function<void()> closed) = 0;
};

// An answer completed after the handler returned. Used only on the event-loop thread.
class LaterAnswer {
public:
    using Finisher = std::function<void(HttpResponse &)>;
    using Taker = std::function<void(HttpResponse)>;

    // Runs on the response before it is handed over (the headers and log line the
    // request path adds to every answer).
    void addFinisher(Finisher finisher) { m_finishers.push_back(std::move(finisher)); }
    // `take` receives the response once complete, at once if it already is.
    void whenReady(Taker take);
    void complete(HttpResponse response);
    bool isReady() const { return m_ready.has_value(); }

private:
    std::vector<Finisher> m_finishers;
    std::optional<HttpResponse> m_ready;
    Taker m_take;
};

} // namespace corvane::http
