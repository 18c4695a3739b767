#pragma once

#include "domain/Assistant.h"

namespace corvane::app {

struct OpenAiChatSettings {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 90'000;
    // A provider that sends nothing for this long is given up on, even inside the total time.
    long stallTimeoutSeconds = 20;
};

// POSTs to <baseUrl>/chat/completions with `stream` on and hands each `delta.content` on as it
// arrives. Time-outs, a broken connection or a stream that stops without its end become a
// StreamEnd with the user-facing error. The key goes only into the Authorization header: never
// into a log line, an error or an answer.
class OpenAiChatClient : public assistant::ChatCompletions {
public:
    explicit OpenAiChatClient(OpenAiChatSettings settings = {});
    ~OpenAiChatClient() override;
    OpenAiChatClient(const OpenAiChatClient &) = delete;
    OpenAiChatClient &operator=(const OpenAiChatClient &) = delete;

    assistant::StreamEnd stream(const llmproviders::ChatProvider &provider,
        const std::vector<assistant::ChatMessage> &messages, const assistant::PieceSink &sink) override;

private:
    OpenAiChatSettings m_settings;
};

} // namespace corvane::app
