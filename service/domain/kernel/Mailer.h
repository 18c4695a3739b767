#pragma once

#include <cstdint>
#include <string>

namespace corvane {

namespace db {
class Database;
}

struct MailMessage {
    std::string to;
    std::string subject;
    std::string body;
    // After this (ms since the epoch) the message is of no use, its code having expired: mail
    // still waiting then is dropped. 0: no deadline of its own.
    std::int64_t expiresAtMs = 0;
};

// Outgoing mail seam: the outbox folder by default, the database's mail queue with SMTP, a fake
// in tests.
class Mailer {
public:
    virtual ~Mailer() = default;
    // Hands the message over as part of the caller's work on `db`: a queue keeps it in the
    // caller's transaction, so it is kept exactly when the caller's change is. False when it
    // could not be handed over.
    virtual bool send(db::Database &db, const MailMessage &message) = 0;
};

} // namespace corvane
