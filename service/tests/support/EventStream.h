#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace corvane::test {

using namespace std::chrono_literals;

// One block of a Server-Sent Events stream, up to its blank line.
struct SseBlock {
    std::string id;
    std::string event;
    std::string data;
    std::string retry;
    std::string comment; // ": ping" gives "ping"

    boost::json::value json() const; // the data parsed; null when it is not JSON
};

// A Server-Sent Events answer over a plain socket (GET /api/v1/events unless told otherwise), read
// block by block as its client would. A non-200 answer is read whole into `body`.
class EventStream {
public:
    struct Options {
        std::optional<std::string> lastEventId;
        // A small receive buffer (bytes) for a client that stops reading; 0 keeps the default.
        int receiveBuffer = 0;
        std::string target = "/api/v1/events";
        // Set: a POST of this JSON body instead of the GET.
        std::optional<std::string> jsonBody;
    };

    EventStream(std::uint16_t port, const std::string &token, const Options &options);
    EventStream(std::uint16_t port, const std::string &token)
        : EventStream(port, token, Options {})
    { }
    ~EventStream();
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;

    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names lower-case
    std::string body;
    std::string header(const std::string &lowerName) const;
    bool hasHeader(const std::string &lowerName) const;

    // The next block, or nothing when none came in time or the stream ended.
    std::optional<SseBlock> next(std::chrono::milliseconds timeout = 5s);
    // The next block naming this event, skipping any other (heartbeats included).
    std::optional<SseBlock> nextOf(const std::string &event, std::chrono::milliseconds timeout = 5s);
    // Everything up to and including the "ready" event (empty when it never came).
    std::vector<SseBlock> untilReady(std::chrono::milliseconds timeout = 5s);
    // Reads (and drops) until the server ends the stream; false when it is still open after
    // `timeout`. The bytes read meanwhile are counted in `received`.
    bool endsWithin(std::chrono::milliseconds timeout);
    // The rest of the body as it comes until the server ends it (or `timeout` passes).
    std::string readToEnd(std::chrono::milliseconds timeout = 5s);
    std::size_t received = 0;
    // Closes this side, as a client that goes away.
    void close();

private:
    // More bytes before the deadline; false on time-out or end of stream.
    bool fill(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    std::string m_buffer;
    bool m_ended = false;
};

// Events of a stream's blocks, without the heartbeats, "retry" and "ready".
std::vector<SseBlock> eventsOnly(const std::vector<SseBlock> &blocks);

} // namespace corvane::test
