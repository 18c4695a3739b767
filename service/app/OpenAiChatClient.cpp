/*
 * Streams chat completions from an HTTP provider to a sink. OpenAiChatClient::start takes a slot
 * in a shared count, builds the JSON request and hands a Call to HttpTransfers. While the transfer
 * runs, curl passes bytes to onData, which cuts them into lines; line() picks out answer text and
 * end marks, and deliver posts each piece to the event loop. When the transfer ends, outcome turns
 * what was gathered into one StreamEnd and report posts it. The Call thus lives on two threads:
 * parsing state belongs to the transfer, the sink to the event loop, and atomics cover cancelling
 * and the slot.
 */
#include "app/OpenAiChatClient.h"

#include <iostream>
#include <memory>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <curl/curl.h>

namespace corvane::app {

namespace json = boost::json;
using assistant::StreamEnd;

namespace {

// Counts raw body bytes, event framing and JSON included, so the answer text itself reaches less
// than this.
constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
// Texts handed to the caller in StreamEnd. For failures other than a timeout, kUnavailable means
// no piece had come and kInterrupted that part of the answer was already delivered.
const char *const kUnavailable = "AI 服务暂时不可用，请稍后重试。";
const char *const kTimedOut = "AI 流式响应超时，请稍后重试";
const char *const kInterrupted = "AI 流式响应中断，请重试";

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The key may never reach a log: only the provider's name, fixed curl texts and statuses do.
void logProblem(const std::string &providerName, const std::string &what)
{
    std::cerr << "corvane-service: AI provider \"" << providerName << "\" " << what << std::endl;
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
    // The host of a URL keeps its brackets for IPv6, hence "[::1]" and not "::1". The match is
    // exact, so localhost.example is refused.
    const std::string host(parsed->host());
    return parsed->scheme() == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

} // namespace

// One call: its transfer on the transfers' thread, its reports to the sink on the event loop.
class OpenAiChatClient::Call final : public HttpTransfers::Transfer,
                                     public assistant::ChatCall,
                                     public std::enable_shared_from_this<Call> {
public:
    using Clock = HttpTransfers::Clock;

    // Expects the slot in `inFlight` to be taken already; this object gives it back. It must be
    // owned by a shared_ptr, since deliver and report call shared_from_this.
    Call(Post toLoop, assistant::ChatSink sink, std::string providerName, std::chrono::milliseconds stall,
        std::shared_ptr<std::atomic<std::size_t>> inFlight)
        : m_toLoop(std::move(toLoop))
        , m_sink(std::move(sink))
        , m_providerName(std::move(providerName))
        , m_stall(stall)
        , m_inFlight(std::move(inFlight))
    { }
    ~Call() override { release(); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // False when curl cannot make a handle.
    bool prepare(
        const std::string &url, const std::string &body, const std::string &apiKey, const OpenAiChatSettings &settings)
    {
        // Everything the transfer needs is set here, before HttpTransfers gets the handle.
        m_curl.reset(curl_easy_init());
        if (!m_curl) {
            return false;
        }
        const std::string authorization = "Authorization: Bearer " + apiKey;
        curl_slist *raw = curl_slist_append(nullptr, "Content-Type: application/json");
        raw = curl_slist_append(raw, "Accept: text/event-stream");
        raw = curl_slist_append(raw, authorization.c_str());
        // curl keeps a pointer to this list and does not copy it, so the list has to live as long
        // as the transfer.
        m_headers.reset(raw);
        CURL *curl = m_curl.get();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for its timeouts, which is unsuitable in a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers.get());
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once. The
        // copy lets `body` go away when start returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Call::onData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // Starts the stall clock, so waiting for the first piece is limited as well.
        m_lastProgress = Clock::now();
        return true;
    }
    void setCancel(HttpTransfers::Cancel cancel) { m_cancelTransfer = std::move(cancel); }

    CURL *handle() const override { return m_curl.get(); }
    // Moves forward with each piece of content or reasoning. With a stall limit of 30 s and the
    // last piece at second 10, the call is given up at second 40, however many comment lines
    // arrive meanwhile.
    Clock::time_point giveUpAt() const override { return m_lastProgress + m_stall; }
    void finished(CURLcode result) override
    {
        // The slot is given back before the end is posted, so a sink that starts another call from
        // `done` does not find this one still counted.
        release();
        report(outcome(result));
    }
    // On the event loop.
    void cancel() override
    {
        // The exchange makes a second cancel do nothing. Reports already posted look at the flag
        // when they run, so the sink hears nothing more, not even `done`.
        if (m_cancelled.exchange(true)) {
            return;
        }
        release();
        if (m_cancelTransfer) {
            m_cancelTransfer();
        }
    }
    // For a call that never went out.
    void endAtOnce(const char *error)
    {
        release();
        report({false, error, 0});
    }

private:
    // Returning fewer bytes than were given makes curl end the transfer with a write error, which
    // outcome reports like any other failure. The size is counted before the status is looked at,
    // so a long error page is cut off too.
    static std::size_t onData(char *data, std::size_t size, std::size_t count, void *user)
    {
        auto *call = static_cast<Call *>(user);
        const std::size_t bytes = size * count;
        call->m_received += bytes;
        if (call->m_received > kMaxAnswerBytes) {
            return 0; // ends the transfer with an error
        }
        long status = 0;
        curl_easy_getinfo(call->m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            return bytes; // an error page: only its status is used
        }
        // Buffers break anywhere in a line. If "data: a", a line feed and "da" arrive, the first
        // line is handled and "da" stays here until the next buffer completes it.
        call->m_pending.append(data, bytes);
        std::size_t start = 0;
        for (auto end = call->m_pending.find('\n'); end != std::string::npos; end = call->m_pending.find('\n', start)) {
            call->line(std::string_view(call->m_pending).substr(start, end - start));
            start = end + 1;
        }
        call->m_pending.erase(0, start);
        return bytes;
    }

    // One line of the provider's event stream.
    void line(std::string_view text)
    {
        // Drops the carriage return of streams that end their lines with CR LF, so that [DONE]
        // compares equal.
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
        if (!text.starts_with("data:")) {
            return; // comments and other fields: no progress
        }
        text.remove_prefix(5);
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        if (text == "[DONE]") {
            m_finished = true;
            return;
        }
        boost::system::error_code ec;
        const json::value chunk = json::parse(text, ec);
        // A line that does not parse is passed over without ending the call; if nothing valid
        // follows, the missing end mark makes the outcome a failure.
        if (ec || !chunk.is_object()) {
            return;
        }
        if (chunk.get_object().contains("error")) {
            m_refused = true;
            return;
        }
        const auto *choices = chunk.get_object().if_contains("choices");
        if (choices == nullptr || !choices->is_array() || choices->get_array().empty()
            || !choices->get_array()[0].is_object()) {
            return;
        }
        const auto &choice = choices->get_array()[0].get_object();
        // Streamed chunks carry their text in `delta`, whole answers in `message`; both are read
        // in the same way.
        for (const char *holder : {"delta", "message"}) {
            const auto *part = choice.if_contains(holder);
            if (part == nullptr || !part->is_object()) {
                continue;
            }
            if (const auto *content = part->get_object().if_contains("content");
                content != nullptr && content->is_string() && !content->get_string().empty()) {
                deliver(content->get_string());
                m_lastProgress = Clock::now();
            }
            // A reasoning model thinks aloud before it answers: that is progress, though not the answer.
            if (const auto *reasoning = part->get_object().if_contains("reasoning_content");
                reasoning != nullptr && reasoning->is_string() && !reasoning->get_string().empty()) {
                m_lastProgress = Clock::now();
            }
        }
        if (const auto *reason = choice.if_contains("finish_reason"); reason != nullptr && reason->is_string()) {
            m_finished = true;
        }
    }

    StreamEnd outcome(CURLcode rc)
    {
        long status = 0;
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
        // Done before any verdict, because this remainder may hold the last piece, the [DONE] mark
        // or an error. It is cleared after the call, since line() reads through a view of it.
        if (!m_pending.empty() && status == 200) {
            line(m_pending); // a last line without its line feed
            m_pending.clear();
        }
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            logProblem(m_providerName, "timed out after " + std::to_string(m_pieces) + " pieces");
            return {false, kTimedOut, m_pieces};
        }
        if (rc != CURLE_OK) {
            logProblem(m_providerName, std::string("failed: ") + curl_easy_strerror(rc));
            return {false, m_pieces > 0 ? kInterrupted : kUnavailable, m_pieces};
        }
        if (status != 200) {
            logProblem(m_providerName, "answered HTTP " + std::to_string(status));
            return {false, kUnavailable, 0};
        }
        // Tested before m_finished, so an error object counts even when the stream also ended
        // properly.
        if (m_refused) {
            logProblem(m_providerName, "sent an error inside the stream");
            return {false, m_pieces > 0 ? kInterrupted : kUnavailable, m_pieces};
        }
        // A connection that closes early can look like success to curl; without this check a half
        // answer would pass for a whole one.
        if (!m_finished) {
            logProblem(m_providerName, "ended the stream without finishing it");
            return {false, m_pieces > 0 ? kInterrupted : kUnavailable, m_pieces};
        }
        return {true, {}, m_pieces};
    }

    void deliver(std::string_view piece)
    {
        ++m_pieces;
        // The text is copied because the view points into the parsed chunk, which is gone once
        // line() returns. Holding `self` keeps the call alive until the event loop has run this.
        m_toLoop([self = shared_from_this(), piece = std::string(piece)] {
            if (!self->m_cancelled && self->m_sink.piece) {
                self->m_sink.piece(piece);
            }
        });
    }

    void report(StreamEnd end)
    {
        m_toLoop([self = shared_from_this(), end = std::move(end)]() mutable {
            if (self->m_cancelled) {
                return;
            }
            // Moved out first: what the sink does may end this call's last other holder.
            auto sink = std::move(self->m_sink);
            self->m_sink = {};
            if (sink.done) {
                sink.done(std::move(end));
            }
        });
    }

    void release()
    {
        // finished, cancel, endAtOnce and the destructor all come here, from either thread. The
        // exchange lets just the first of them lower the count.
        if (!m_released.exchange(true)) {
            m_inFlight->fetch_sub(1);
        }
    }

    Post m_toLoop;
    assistant::ChatSink m_sink; // used on the event loop only
    std::string m_providerName;
    std::chrono::milliseconds m_stall;
    // Shared rather than referenced, since a call may outlive the client that started it.
    std::shared_ptr<std::atomic<std::size_t>> m_inFlight;
    std::atomic<bool> m_released {false};
    std::atomic<bool> m_cancelled {false};
    // Empty for a call that ended before it reached HttpTransfers, hence the test in cancel.
    HttpTransfers::Cancel m_cancelTransfer;
    // The transfer's state, on the transfers' thread once started.
    HeaderList m_headers {nullptr, &curl_slist_free_all};
    // Declared after m_headers so that it is destroyed first, while the list it points to still
    // exists.
    CurlHandle m_curl {nullptr, &curl_easy_cleanup};
    Clock::time_point m_lastProgress;
    std::string m_pending;
    std::size_t m_received = 0;
    std::size_t m_pieces = 0;
    bool m_finished = false; // [DONE] or a finish_reason
    bool m_refused = false; // an error object inside the stream
};

OpenAiChatClient::OpenAiChatClient(HttpTransfers &transfers, Post toLoop, OpenAiChatSettings settings)
    : m_transfers(transfers)
    , m_toLoop(std::move(toLoop))
    , m_settings(settings)
    , m_inFlight(std::make_shared<std::atomic<std::size_t>>(0))
{ }

// Makes a client for another event loop that shares the count of running calls, so maxCalls limits
// both together.
OpenAiChatClient::OpenAiChatClient(const OpenAiChatClient &shared, Post toLoop)
    : m_transfers(shared.m_transfers)
    , m_toLoop(std::move(toLoop))
    , m_settings(shared.m_settings)
    , m_inFlight(shared.m_inFlight)
{ }

std::shared_ptr<assistant::ChatCall> OpenAiChatClient::start(const llmproviders::ChatProvider &provider,
    const std::vector<assistant::ChatMessage> &messages, assistant::ChatSink sink)
{
    // Adds first and checks the old value, so two threads cannot both take the last slot. With
    // maxCalls 2 the old values 0 and 1 pass; a third call sees 2, puts the count back and gets
    // null, and its sink is not called.
    if (m_inFlight->fetch_add(1) >= m_settings.maxCalls) {
        m_inFlight->fetch_sub(1);
        return nullptr;
    }
    // From here on the call owns the slot, so the early returns below need not lower the count
    // themselves.
    auto call = std::make_shared<Call>(m_toLoop, std::move(sink), provider.name, m_settings.stallTimeout, m_inFlight);
    std::string url = provider.baseUrl;
    // A base ending in /v1/ and one ending in /v1 both lead to /v1/chat/completions.
    while (url.ends_with('/')) {
        url.pop_back();
    }
    url += "/chat/completions";
    if (!isAllowedEndpoint(url)) {
        logProblem(provider.name, "has an address that is neither https nor this machine");
        call->endAtOnce(kUnavailable);
        return call;
    }
    json::array list;
    for (const auto &message : messages) {
        list.push_back(json::object {{"role", message.role}, {"content", message.content}});
    }
    const std::string body = json::serialize(json::object {{"model", provider.model}, {"messages", std::move(list)},
        {"temperature", provider.temperature}, {"max_tokens", provider.maxTokens}, {"stream", true}});
    if (!call->prepare(url, body, provider.apiKey, m_settings)) {
        call->endAtOnce(kUnavailable);
        return call;
    }
    // HttpTransfers may already be running the call when setCancel stores this; finished does not
    // use it, so the order does no harm.
    call->setCancel(m_transfers.start(call));
    return call;
}

} // namespace corvane::app
