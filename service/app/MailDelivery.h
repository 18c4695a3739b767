#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/MailTransport.h"
#include "domain/kernel/MailQueue.h"
#include "domain/kernel/Mailer.h"
#include "http/Server.h"

namespace corvane {
class Clock;
class SecretBox;
class WorkerPool;
} // namespace corvane

namespace corvane::app {

struct MailQueueSettings {
    // The From of every message ("a@b" or "Name <a@b>"); its address is the envelope sender.
    std::string from = "no-reply@localhost";
    // Waits after a failed attempt: the first, doubling up to the longest.
    std::int64_t firstRetryMs = 10'000;
    std::int64_t longestRetryMs = 120'000;
    // A message without a deadline of its own is dropped when it is this old.
    std::int64_t maxAgeMs = 24LL * 60 * 60 * 1000;
    // How long a message being sent stays claimed: longer than an SMTP session may take (30 s).
    // One whose instance died on the way comes due again after it.
    std::int64_t claimMs = 120'000;
};

// Mail over SMTP. Each message is kept in the database's mail queue within the sender's
// transaction, then delivered from there through the transport on a thread of its own: retried
// with back-off while the server refuses for now or cannot be reached, given up when it refuses for
// good or the message would be too old to be of use. Every outcome but success is logged with the
// server's reply. On a shared database every instance works the same queue, one claim at a time.
class MailDelivery : public Mailer {
public:
    // `db` is the event loop's connection: the queue is read and settled on the loop only.
    MailDelivery(db::Database &db, const Clock &clock, const SecretBox &secrets, MailTransport &transport,
        MailQueueSettings settings);
    ~MailDelivery() override;
    MailDelivery(const MailDelivery &) = delete;
    MailDelivery &operator=(const MailDelivery &) = delete;

    bool send(db::Database &db, const MailMessage &message) override;

    // Works from `server`'s loop from now on, beginning with what an earlier run left; call before
    // the loop runs. The server must outlive stop().
    void start(http::Server &server);
    // Gives up a delivery under way (it is tried again later) and waits for its thread.
    void stop();

private:
    void runSoon();
    void pass();
    void settle(const mailqueue::Claimed &mail, const DeliveryResult &result);
    void wakeAt(std::int64_t atMs);

    db::Database &m_db;
    const Clock &m_clock;
    const SecretBox &m_secrets;
    MailTransport &m_transport;
    MailQueueSettings m_settings;
    std::string m_envelopeFrom;
    http::Server *m_server = nullptr;
    http::Server::AlarmId m_alarm = 0;
    bool m_delivering = false;
    std::atomic<bool> m_stopping {false};
    std::unique_ptr<WorkerPool> m_sender;
};

} // namespace corvane::app
