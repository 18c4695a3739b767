/*
 * Composes mail on the caller's thread and hands it through a mutex-guarded queue to one worker
 * thread, which delivers in order over SMTP with libcurl. A true result from sending means queued,
 * not delivered: a later failure is only logged and the mail is dropped.
 */
#include "app/SmtpMailer.h"

#include <chrono>
#include <cstring>
#include <iostream>

#include <curl/curl.h>

#include "app/MailComposer.h"

namespace corvane::app {

namespace {

constexpr std::size_t kMaxQueued = 1000;

struct Payload {
    std::string text;
    std::size_t offset = 0;
};

// Called by curl repeatedly until it returns 0, the end of the mail. With 20000 bytes of text and
// room for 16384, the calls return 16384, 3616, then 0.
std::size_t readPayload(char *buffer, std::size_t size, std::size_t count, void *user)
{
    auto *payload = static_cast<Payload *>(user);
    const std::size_t n = std::min(size * count, payload->text.size() - payload->offset);
    std::memcpy(buffer, payload->text.data() + payload->offset, n);
    payload->offset += n;
    return n;
}

} // namespace

SmtpMailer::SmtpMailer(SmtpSettings settings)
    : m_settings(std::move(settings))
{
    // Must come before the worker starts, since that thread uses curl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_worker = std::thread([this] { work(); });
}

SmtpMailer::~SmtpMailer()
{
    {
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Waits until the worker has tried every mail still queued, each for up to 30 seconds.
    m_worker.join();
    curl_global_cleanup();
}

bool SmtpMailer::send(const MailMessage &message)
{
    const auto nowMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    auto text = composeMail(message, m_settings.from, nowMs);
    if (!text) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued) {
            return false;
        }
        m_queue.push_back({message.to, std::move(*text)});
    }
    m_wake.notify_one();
    return true;
}

void SmtpMailer::work()
{
    for (;;) {
        Outgoing mail;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Awake with an empty queue means stopping; mails left at shutdown are therefore still
            // tried first.
            if (m_queue.empty()) {
                return;
            }
            mail = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so senders need not wait for the network.
        if (!deliver(mail)) {
            std::cerr << "corvane-service: SMTP delivery failed" << std::endl;
        }
    }
}

bool SmtpMailer::deliver(const Outgoing &mail) const
{
    CURL *curl = curl_easy_init();
    if (curl == nullptr) {
        return false;
    }
    Payload payload;
    payload.text = mail.text;
    curl_slist *recipients = curl_slist_append(nullptr, mail.to.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, m_settings.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_settings.from.c_str());
    // Curl does not copy this list, so it is freed only after the transfer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (!m_settings.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_settings.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_settings.password.c_str());
        // Credentials never travel in the clear.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else {
        // Without a login, TLS is used if the server offers it, else the mail goes unencrypted.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

} // namespace corvane::app
