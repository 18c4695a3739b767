#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "domain/Mailer.h"

namespace corvane::app {

struct SmtpSettings {
    std::string url; // smtp://host:587 (STARTTLS required when a password is set) or smtps://host:465
    std::string user;
    std::string password;
    std::string from;
};

// Delivers through libcurl on a worker thread, so a slow mail server never stalls requests.
class SmtpMailer : public Mailer {
public:
    explicit SmtpMailer(SmtpSettings settings);
    ~SmtpMailer() override;
    bool send(const MailMessage &message) override;

private:
    // A message composed when it was handed over, waiting for the worker.
    struct Outgoing {
        std::string to;
        std::string text;
    };

    void work();
    bool deliver(const Outgoing &mail) const;

    SmtpSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Outgoing> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace corvane::app
