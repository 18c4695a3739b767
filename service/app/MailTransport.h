#pragma once

#include <atomic>
#include <string>

namespace corvane::app {

// The SMTP envelope: bare addresses, no display names.
struct Envelope {
    std::string from;
    std::string to;
};

struct DeliveryResult {
    enum class Outcome {
        Sent,
        Retry, // refused for now (4xx), or the server could not be reached or did not answer in time
        GiveUp, // refused for good (5xx)
    };
    Outcome outcome = Outcome::Retry;
    // What went wrong, for the log: the server's reply (code and text), else the connection's
    // failure. Never the message or a credential.
    std::string reason;
};

// Delivers one composed message now, on the caller's thread: the seam between the mail queue and
// SMTP (libcurl), a fake in tests.
class MailTransport {
public:
    virtual ~MailTransport() = default;
    // Gives up soon (as Retry) once `stop` is set.
    virtual DeliveryResult deliver(const Envelope &envelope, const std::string &text, const std::atomic<bool> &stop)
        = 0;
};

} // namespace corvane::app
