#pragma once

#include <string>

#include "app/MailTransport.h"

namespace corvane::app {

struct SmtpSettings {
    std::string url; // smtp://host:587 (STARTTLS required when a password is set) or smtps://host:465
    std::string user;
    std::string password;
};

// One SMTP session per message through libcurl. Replies are read as they come, so a refusal is
// told with the server's own words and sorted into "for now" (4xx) and "for good" (5xx).
class SmtpTransport : public MailTransport {
public:
    explicit SmtpTransport(SmtpSettings settings);
    ~SmtpTransport() override;
    SmtpTransport(const SmtpTransport &) = delete;
    SmtpTransport &operator=(const SmtpTransport &) = delete;

    DeliveryResult deliver(const Envelope &envelope, const std::string &text, const std::atomic<bool> &stop) override;

private:
    SmtpSettings m_settings;
};

} // namespace corvane::app
