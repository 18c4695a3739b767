#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "domain/assistant/LlmProviders.h"

// The assistant's engines: an OpenAI-compatible provider the administrators configure, and a
// built-in rule engine that needs no outside service and stands in for the provider.
namespace corvane::assistant {

enum class Intent { Parse, Breakdown, Schedule };

// By words in the text, the breakdown words first (the client decides the same way).
Intent classify(std::string_view text);
const char *intentName(Intent intent);

struct ChatMessage {
    std::string role; // system, user or assistant
    std::string content;
};

// How a stream ended; `error` is the user-facing text of a failure.
struct StreamEnd {
    bool ok = true;
    std::string error;
    std::size_t pieces = 0; // delivered before the end
};

using PieceSink = std::function<void(std::string_view)>;

// Where a model call reports: each piece of the answer's text, then once its end.
struct ChatSink {
    PieceSink piece;
    std::function<void(StreamEnd)> done;
};

// A model call in flight. Dropping the handle lets the call go on; cancel() stops it, and
// nothing reaches its sink after that.
class ChatCall {
public:
    virtual ~ChatCall() = default;
    virtual void cancel() = 0;
};

// An OpenAI-compatible chat-completions endpoint: streams the answer's text in pieces.
class ChatCompletions {
public:
    virtual ~ChatCompletions() = default;
    // The sink hears of the call on the event loop, never before start() returns. Null when as
    // many calls are in flight as the client takes: the caller answers that it is busy.
    virtual std::shared_ptr<ChatCall> start(
        const llmproviders::ChatProvider &provider, const std::vector<ChatMessage> &messages, ChatSink sink)
        = 0;
};

// Deterministic and offline: answers at once, on the caller's thread.
class BuiltInEngine {
public:
    // A task draft as JSON text, in pieces as a model would stream it.
    StreamEnd streamDraft(const std::string &userInput, std::int64_t nowMs, const PieceSink &sink);
    // A breakdown result ({parentTask {title, description?}, subtasks, followUpQuestion?}) without
    // parent id.
    boost::json::object breakdown(const std::string &text);
};

// A configured provider, with the built-in engine wherever the provider gives nothing usable. A
// stream that fails after it began ends with the failure: what was sent cannot be taken back.
// Both calls report on the event loop and answer null when the client is busy.
class ProviderEngine {
public:
    ProviderEngine(ChatCompletions &client, llmproviders::ChatProvider provider);
    std::shared_ptr<ChatCall> streamDraft(const std::string &userInput, std::int64_t nowMs, ChatSink sink);
    std::shared_ptr<ChatCall> breakdown(const std::string &text, const std::vector<ChatMessage> &context,
        std::function<void(boost::json::object)> done);

private:
    ChatCompletions &m_client;
    llmproviders::ChatProvider m_provider;
};

// A provider's breakdown answer ({title, description?, subtasks [{title, duration?, importance?}]})
// reduced to a breakdown result with only the known, valid members; nothing without subtasks.
std::optional<boost::json::object> breakdownFromAnswer(const boost::json::object &answer);

} // namespace corvane::assistant
