#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "domain/LlmProviders.h"

// The assistant's engines behind one interface: an OpenAI-compatible provider the
// administrators configure, and a built-in rule engine that needs no outside service.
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

// An OpenAI-compatible chat-completions endpoint: streams the answer's text in pieces.
class ChatCompletions {
public:
    virtual ~ChatCompletions() = default;
    virtual StreamEnd stream(
        const llmproviders::ChatProvider &provider, const std::vector<ChatMessage> &messages, const PieceSink &sink)
        = 0;
};

// Engines run off the event loop: they touch no database and own what they use.
class Engine {
public:
    virtual ~Engine() = default;
    // A task draft as JSON text, delivered in pieces as a model streams it.
    virtual StreamEnd streamDraft(const std::string &userInput, std::int64_t nowMs, const PieceSink &sink) = 0;
    // A breakdown result ({parentTask {title, description?}, subtasks, followUpQuestion?}) without
    // parent id; nothing when the engine has none.
    virtual std::optional<boost::json::object> breakdown(
        const std::string &text, const std::vector<ChatMessage> &context)
        = 0;
};

// Deterministic and offline.
class BuiltInEngine : public Engine {
public:
    StreamEnd streamDraft(const std::string &userInput, std::int64_t nowMs, const PieceSink &sink) override;
    std::optional<boost::json::object> breakdown(
        const std::string &text, const std::vector<ChatMessage> &context) override;
};

// A provider, with the built-in engine wherever the provider gives nothing usable. A stream that
// fails after it began ends with the failure: what was sent cannot be taken back.
class ProviderEngine : public Engine {
public:
    ProviderEngine(ChatCompletions &client, llmproviders::ChatProvider provider);
    StreamEnd streamDraft(const std::string &userInput, std::int64_t nowMs, const PieceSink &sink) override;
    std::optional<boost::json::object> breakdown(
        const std::string &text, const std::vector<ChatMessage> &context) override;

private:
    ChatCompletions &m_client;
    llmproviders::ChatProvider m_provider;
    BuiltInEngine m_fallback;
};

// A provider's breakdown answer ({title, description?, subtasks [{title, duration?, importance?}]})
// reduced to a breakdown result with only the known, valid members; nothing without subtasks.
std::optional<boost::json::object> breakdownFromAnswer(const boost::json::object &answer);

} // namespace corvane::assistant
