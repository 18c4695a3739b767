#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "app/HttpTransfers.h"
#include "domain/assistant/Assistant.h"

namespace corvane::app {

struct OpenAiChatSettings {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 90'000;
    // A provider that sends no piece of its answer for this long is given up on, even inside the
    // total time. Keep-alive comments and empty events are not pieces.
    std::chrono::milliseconds stallTimeout {20'000};
    // Calls in flight at once; past them start() answers null (busy).
    std::size_t maxCalls = 64;
};

// POSTs to <baseUrl>/chat/completions with `stream` on and hands each `delta.content` on as it
// arrives. Every call runs on the shared transfers' thread, so a slow provider holds no thread;
// the sink hears of it on the event loop through `toLoop`. Time-outs, a stall, a broken
// connection or a stream that stops without its end become a StreamEnd with the user-facing
// error. The key goes only into the Authorization header: never into a log line, an error or an
// answer.
class OpenAiChatClient : public assistant::ChatCompletions {
public:
    using Post = std::function<void(std::function<void()>)>;

    OpenAiChatClient(HttpTransfers &transfers, Post toLoop, OpenAiChatSettings settings = {});
    // The same transfers, settings and limit of calls at once as `shared`, reporting to another
    // loop (each lane of the service has its own).
    OpenAiChatClient(const OpenAiChatClient &shared, Post toLoop);

    std::shared_ptr<assistant::ChatCall> start(const llmproviders::ChatProvider &provider,
        const std::vector<assistant::ChatMessage> &messages, assistant::ChatSink sink) override;

private:
    class Call;

    HttpTransfers &m_transfers;
    Post m_toLoop;
    OpenAiChatSettings m_settings;
    // Shared with the calls, which may outlive the client while their answers go out.
    std::shared_ptr<std::atomic<std::size_t>> m_inFlight;
};

} // namespace corvane::app
