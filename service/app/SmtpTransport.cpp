/*
 * Sends one composed message per call through a libcurl SMTP session and turns the way it ended
 * into a delivery result. Each deliver builds a fresh handle and points libcurl at local state:
 * the read callback feeds the text, the debug callback gathers the server's replies, and the
 * progress callback watches the caller's stop flag. After a failure a 4xx or 5xx response code
 * picks the outcome, and the gathered replies or libcurl's own error text supply the reason.
 */
#include "app/SmtpTransport.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>

#include <curl/curl.h>

namespace corvane::app {

namespace {

constexpr long kConnectSeconds = 10;
constexpr long kSessionSeconds = 30;
constexpr std::size_t kRepliesKept = 8;
constexpr std::size_t kReplyChars = 300;

// Holds a reference, so the text must outlive the transfer. `offset` never passes its length,
// which keeps the subtraction in readPayload from wrapping around.
struct Payload {
    const std::string &text;
    std::size_t offset = 0;
};

// libcurl keeps calling until this returns 0, which marks the end of the message. With a
// 70,000-byte text and a 65,536-byte buffer the calls return 65,536, then 4,464, then 0.
std::size_t readPayload(char *buffer, std::size_t size, std::size_t count, void *user)
{
    auto *payload = static_cast<Payload *>(user);
    const std::size_t n = std::min(size * count, payload->text.size() - payload->offset);
    std::memcpy(buffer, payload->text.data() + payload->offset, n);
    payload->offset += n;
    return n;
}

// The server's replies as they arrive, each whole (the lines of a multi-line reply joined), as
// printable ASCII and cut short: they end up in the log.
class ServerReplies {
public:
    void take(std::string_view bytes)
    {
        // A chunk may stop in the middle of a line, so the tail waits here: "250 O" yields nothing
        // until "K\r\n" arrives and completes "250 OK".
        m_partial.append(bytes);
        for (auto end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n')) {
            std::string line = m_partial.substr(0, end);
            m_partial.erase(0, end + 1);
            addLine(line);
        }
    }

    // The newest reply with `code`; empty when there is none.
    std::string find(long code) const
    {
        const std::string prefix = std::to_string(code);
        const auto found = std::find_if(
            m_replies.rbegin(), m_replies.rend(), [&](const std::string &reply) { return reply.starts_with(prefix); });
        return found == m_replies.rend() ? std::string() : *found;
    }

private:
    void addLine(std::string line)
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        for (char &c : line) {
            // Where char is signed, bytes from 0x80 up are negative and fail the first test; where
            // it is unsigned, they fail the second.
            if (c < 0x20 || c > 0x7E) {
                c = '?';
            }
        }
        // "250-SIZE" followed by "250 HELP" becomes the single reply "250-SIZE 250 HELP".
        if (!m_current.empty()) {
            m_current += ' ';
        }
        m_current += line;
        // "250-..." goes on, "250 ..." (or a bare "250") ends the reply.
        if (line.size() > 3 && line[3] == '-') {
            return;
        }
        if (m_current.size() > kReplyChars) {
            m_current.resize(kReplyChars);
            m_current += "...";
        }
        m_replies.push_back(std::move(m_current));
        m_current.clear();
        if (m_replies.size() > kRepliesKept) {
            m_replies.pop_front();
        }
    }

    std::string m_partial;
    std::string m_current;
    std::deque<std::string> m_replies;
};

// Only what the server says is kept: our commands (AUTH among them) and the message pass by.
int onDebug(CURL *, curl_infotype type, char *data, std::size_t size, void *user)
{
    if (type == CURLINFO_HEADER_IN) {
        static_cast<ServerReplies *>(user)->take(std::string_view(data, size));
    }
    return 0;
}

// A non-zero return makes libcurl abort the transfer, so a raised flag ends deliver without
// waiting for the session timeout.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool> *>(user)->load() ? 1 : 0;
}

struct CurlCleanup {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

SmtpTransport::SmtpTransport(SmtpSettings settings)
    : m_settings(std::move(settings))
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

SmtpTransport::~SmtpTransport()
{
    curl_global_cleanup();
}

DeliveryResult SmtpTransport::deliver(const Envelope &envelope, const std::string &text, const std::atomic<bool> &stop)
{
    using Outcome = DeliveryResult::Outcome;
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) {
        return {Outcome::Retry, "libcurl could not start a transfer"};
    }
    CURL *handle = curl.get();
    Payload payload {text};
    ServerReplies replies;
    char error[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistFree> recipients(curl_slist_append(nullptr, envelope.to.c_str()));
    curl_easy_setopt(handle, CURLOPT_URL, m_settings.url.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, envelope.from.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &payload);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kSessionSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    // The server's replies reach us only through the debug callback.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &replies);
    // Progress reporting is off by default; without this line onProgress would not be called and
    // `stop` would go unnoticed.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stop);
    // The user name is the switch: with one, ALL fails the session if TLS cannot be had; without
    // one, TRY carries on unencrypted when the server offers none.
    if (!m_settings.user.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, m_settings.user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, m_settings.password.c_str());
        // Credentials never travel in the clear.
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else {
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    const CURLcode rc = curl_easy_perform(handle);
    if (rc == CURLE_OK) {
        return {Outcome::Sent, ""};
    }
    // The last reply before QUIT: the one the session failed on, when the server refused.
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    DeliveryResult result;
    if (code >= 400 && code < 600) {
        result.outcome = code >= 500 ? Outcome::GiveUp : Outcome::Retry;
        // Looked up by code, not taken as the last entry, since the reply to QUIT may follow:
        // after "550 No such user" and "221 Bye", 550 still finds the first.
        result.reason = replies.find(code);
        if (result.reason.empty()) {
            result.reason = std::to_string(code);
        }
    } else {
        // Reached, for one, when no reply came and the code is 0. The buffer started out zeroed,
        // so if it is still empty libcurl's general text for `rc` is used; the outcome stays at
        // DeliveryResult's default.
        result.reason = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    }
    // A server that echoes what it was sent could repeat the password.
    if (!m_settings.password.empty()) {
        // The search resumes after the three asterisks just written; a password made of asterisks
        // would otherwise match its own mask forever.
        for (auto at = result.reason.find(m_settings.password); at != std::string::npos;
             at = result.reason.find(m_settings.password, at + 3)) {
            result.reason.replace(at, m_settings.password.size(), "***");
        }
    }
    return result;
}

} // namespace corvane::app
