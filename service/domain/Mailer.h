#pragma once

#include <string>

namespace corvane {

struct MailMessage {
    std::string to;
    std::string subject;
    std::string body;
};

// Outgoing mail seam: the outbox folder by default, SMTP when configured, a fake in tests.
class Mailer {
public:
    virtual ~Mailer() = default;
    // False when the message could not be handed over for delivery.
    virtual bool send(const MailMessage &message) = 0;
};

} // namespace corvane
