#include "app/OpenAiChatClient.h"

#include <iostream>
#include <memory>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <curl/curl.h>

namespace corvane::app {

namespace json = boost::json;
using assistant::StreamEnd;

namespace {

constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
const char *const kUnavailable = "AI 服务暂时不可用，请稍后重试。";
const char *const kTimedOut = "AI 流式响应超时，请稍后重试";
const char *const kInterrupted = "AI 流式响应中断，请重试";

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Reads the event stream line by line as it arrives.
struct StreamState {
    CURL *curl = nullptr;
    const assistant::PieceSink *sink = nullptr;
    std::string pending;
    std::size_t received = 0;
    std::size_t pieces = 0;
    bool finished = false; // [DONE] or a finish_reason
    bool refused = false; // an error object inside the stream

    void line(std::string_view text)
    {
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
        if (!text.starts_with("data:")) {
            return;
        }
        text.remove_prefix(5);
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        if (text == "[DONE]") {
            finished = true;
            return;
        }
        boost::system::error_code ec;
        const json::value chunk = json::parse(text, ec);
        if (ec || !chunk.is_object()) {
            return;
        }
        if (chunk.get_object().contains("error")) {
            refused = true;
            return;
        }
        const auto *choices = chunk.get_object().if_contains("choices");
        if (choices == nullptr || !choices->is_array() || choices->get_array().empty()
            || !choices->get_array()[0].is_object()) {
            return;
        }
        const auto &choice = choices->get_array()[0].get_object();
        for (const char *holder : {"delta", "message"}) {
            const auto *part = choice.if_contains(holder);
            const auto *content
                = part != nullptr && part->is_object() ? part->get_object().if_contains("content") : nullptr;
            if (content != nullptr && content->is_string() && !content->get_string().empty()) {
                (*sink)(content->get_string());
                ++pieces;
            }
        }
        if (const auto *reason = choice.if_contains("finish_reason"); reason != nullptr && reason->is_string()) {
            finished = true;
        }
    }
};

std::size_t onData(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *state = static_cast<StreamState *>(user);
    const std::size_t bytes = size * count;
    state->received += bytes;
    if (state->received > kMaxAnswerBytes) {
        return 0; // ends the transfer with an error
    }
    long status = 0;
    curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        return bytes; // an error page: only its status is used
    }
    state->pending.append(data, bytes);
    std::size_t start = 0;
    for (auto end = state->pending.find('\n'); end != std::string::npos; end = state->pending.find('\n', start)) {
        state->line(std::string_view(state->pending).substr(start, end - start));
        start = end + 1;
    }
    state->pending.erase(0, start);
    return bytes;
}

// The key may never reach a log: only the provider's name, fixed curl texts and statuses do.
void logProblem(const llmproviders::ChatProvider &provider, const std::string &what)
{
    std::cerr << "corvane-service: AI provider \"" << provider.name << "\" " << what << std::endl;
}

// https, or plain http only to this machine: the key must not cross a network in the clear.
bool isAllowedEndpoint(const std::string &url)
{
    const auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) {
        return false;
    }
    if (parsed->scheme() == "https") {
        return true;
    }
    const std::string host(parsed->host());
    return parsed->scheme() == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

} // namespace

OpenAiChatClient::OpenAiChatClient(OpenAiChatSettings settings)
    : m_settings(settings)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

OpenAiChatClient::~OpenAiChatClient()
{
    curl_global_cleanup();
}

StreamEnd OpenAiChatClient::stream(const llmproviders::ChatProvider &provider,
    const std::vector<assistant::ChatMessage> &messages, const assistant::PieceSink &sink)
{
    std::string url = provider.baseUrl;
    while (url.ends_with('/')) {
        url.pop_back();
    }
    url += "/chat/completions";
    if (!isAllowedEndpoint(url)) {
        logProblem(provider, "has an address that is neither https nor this machine");
        return {false, kUnavailable, 0};
    }
    json::array list;
    for (const auto &message : messages) {
        list.push_back(json::object {{"role", message.role}, {"content", message.content}});
    }
    const std::string body = json::serialize(json::object {{"model", provider.model}, {"messages", std::move(list)},
        {"temperature", provider.temperature}, {"max_tokens", provider.maxTokens}, {"stream", true}});

    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return {false, kUnavailable, 0};
    }
    const std::string authorization = "Authorization: Bearer " + provider.apiKey;
    curl_slist *raw = curl_slist_append(nullptr, "Content-Type: application/json");
    raw = curl_slist_append(raw, "Accept: text/event-stream");
    raw = curl_slist_append(raw, authorization.c_str());
    HeaderList headers(raw, &curl_slist_free_all);

    StreamState state;
    state.curl = curl.get();
    state.sink = &sink;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, m_settings.totalTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, m_settings.stallTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
    const CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (!state.pending.empty() && status == 200) {
        state.line(state.pending); // a last line without its line feed
    }

    if (rc == CURLE_OPERATION_TIMEDOUT) {
        logProblem(provider, "timed out after " + std::to_string(state.pieces) + " pieces");
        return {false, kTimedOut, state.pieces};
    }
    if (rc != CURLE_OK) {
        logProblem(provider, std::string("failed: ") + curl_easy_strerror(rc));
        return {false, state.pieces > 0 ? kInterrupted : kUnavailable, state.pieces};
    }
    if (status != 200) {
        logProblem(provider, "answered HTTP " + std::to_string(status));
        return {false, kUnavailable, 0};
    }
    if (state.refused) {
        logProblem(provider, "sent an error inside the stream");
        return {false, state.pieces > 0 ? kInterrupted : kUnavailable, state.pieces};
    }
    if (!state.finished) {
        logProblem(provider, "ended the stream without finishing it");
        return {false, state.pieces > 0 ? kInterrupted : kUnavailable, state.pieces};
    }
    return {true, {}, state.pieces};
}

} // namespace corvane::app
