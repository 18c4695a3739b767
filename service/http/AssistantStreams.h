#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "domain/assistant/Assistant.h"
#include "http/HttpTypes.h"

namespace corvane::http {

// The assistant's answers, streamed to the client as Server-Sent Events while the model writes
// them: `data: {"content": piece}` per piece, `data: {"error": text}` when the model failed
// after it began, `data: [DONE]` last. The head goes out at once, and a comment line after each
// `heartbeat` of silence keeps proxies and clients from taking a slow model for a dead
// connection (the client's reader skips it). Each stream lives on its connection, as the server
// keeps an open body; a client that goes ends its model call. Event-loop thread only.
class AssistantStreams {
public:
    using Timer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    // Starts the model call with the sink the stream is fed from; null when it cannot start.
    using Starter = std::function<std::shared_ptr<assistant::ChatCall>(assistant::ChatSink)>;

    explicit AssistantStreams(std::chrono::milliseconds heartbeat);
    void setTimer(Timer timer) { m_timer = std::move(timer); }

    // The call's answer as an open stream; 503 when the call could not start (too many in flight).
    HttpResponse open(const Starter &start);

private:
    class Relay;

    std::chrono::milliseconds m_heartbeat;
    Timer m_timer;
};

} // namespace corvane::http
