/*
 * Stores outgoing mail in a database queue and delivers it one message at a time. send() composes
 * and queues; pass() drops expired mail, claims the next message and hands it to the worker. The
 * outcome is posted back to the server's loop, where settle() removes or reschedules the message
 * and runSoon() begins another pass. m_delivering keeps passes from overlapping, and an alarm
 * starts the next one when nothing can be claimed. The transport call alone runs on the worker, so
 * m_db stays with the loop.
 */
#include "app/MailDelivery.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>

#include "app/MailComposer.h"
#include "domain/kernel/Clock.h"
#include "http/WorkerPool.h"

namespace corvane::app {

namespace {

// Looked at again this often even when nothing is due here: another instance may have queued mail
// and gone away.
constexpr std::int64_t kLongestSleepMs = 60'000;
// The database out of reach.
constexpr std::int64_t kDatabaseRetryMs = 5'000;

void log(const std::string &line)
{
    std::cerr << "corvane-service: " << line << std::endl;
}

} // namespace

MailDelivery::MailDelivery(db::Database &db, const Clock &clock, const SecretBox &secrets, MailTransport &transport,
    MailQueueSettings settings)
    : m_db(db)
    , m_clock(clock)
    , m_secrets(secrets)
    , m_transport(transport)
    , m_settings(std::move(settings))
    , m_envelopeFrom(senderAddress(m_settings.from).value_or(""))
{
    // Refused at construction, because composeMail() would otherwise turn down every message for
    // the same sender.
    if (m_envelopeFrom.empty()) {
        throw std::invalid_argument("the mail sender is not one address: " + m_settings.from);
    }
}

MailDelivery::~MailDelivery()
{
    stop();
}

bool MailDelivery::send(db::Database &db, const MailMessage &message)
{
    const std::int64_t now = m_clock.nowMs();
    // Composed once and stored as text, so each retry carries the same Date and Message-ID.
    const auto text = composeMail(message, m_settings.from, now, BodyEncoding::SevenBit);
    if (!text) {
        return false;
    }
    const std::int64_t oldest = now + m_settings.maxAgeMs;
    // Queued through the caller's connection, not m_db, so the entry belongs to the caller's
    // transaction. The deadline is capped by maxAgeMs: with 24 h, a message expiring in 10 minutes
    // keeps its 10 minutes, while one with 48 h or with expiresAtMs 0 gets 24 h.
    mailqueue::add(db, m_secrets, message.to, *text, now,
        message.expiresAtMs > 0 ? std::min(message.expiresAtMs, oldest) : oldest);
    // Before start() there is no server to post to; the message waits in the queue for the first
    // pass.
    if (m_server != nullptr) {
        // Runs once the request is done, after its transaction, on the lane the sender lives on.
        m_server->postAfterCurrentStep([this] { runSoon(); });
    }
    return true;
}

void MailDelivery::start(http::Server &server)
{
    m_server = &server;
    m_alarm = server.addAlarm([this] { runSoon(); });
    // Completions are posted to the loop because they use m_db and m_delivering. The worker and
    // the alarm must exist before the first pass is posted below.
    m_sender = std::make_unique<WorkerPool>(1, 1, [this](WorkerPool::Task done) { m_server->post(std::move(done)); });
    server.post([this] { runSoon(); });
}

void MailDelivery::stop()
{
    // Set before the pool is reset: the transport is given this flag, so a delivery under way can
    // see it while the reset waits.
    m_stopping = true;
    m_sender.reset();
}

void MailDelivery::runSoon()
{
    // A delivery under way runs the next pass when it is settled.
    if (!m_delivering && !m_stopping) {
        pass();
    }
}

void MailDelivery::pass()
{
    const std::int64_t now = m_clock.nowMs();
    std::optional<mailqueue::Claimed> mail;
    try {
        for (const auto &dropped : mailqueue::dropExpired(m_db, now)) {
            log("mail " + dropped.id + " given up after " + std::to_string(dropped.attempts)
                + " attempt(s): too old to be of use");
        }
        mail = mailqueue::claimNext(m_db, m_secrets, now, m_settings.claimMs);
        if (!mail) {
            wakeAt(mailqueue::nextDueAt(m_db).value_or(now + kLongestSleepMs));
            return;
        }
    } catch (const std::exception &error) {
        log(std::string("mail queue unavailable: ") + error.what());
        wakeAt(now + kDatabaseRetryMs);
        return;
    }
    // Shared by both closures below: the worker fills in the result, and the completion reads it
    // afterwards on the loop.
    auto claimed = std::make_shared<mailqueue::Claimed>(std::move(*mail));
    auto result = std::make_shared<DeliveryResult>();
    const Envelope envelope {m_envelopeFrom, claimed->to};
    m_delivering = m_sender->submit(
        [this, claimed, result, envelope] {
            try {
                *result = m_transport.deliver(envelope, claimed->text, m_stopping);
            } catch (const std::exception &error) {
                *result = {DeliveryResult::Outcome::Retry, error.what()};
            }
        },
        [this, claimed, result] {
            // Cleared before runSoon(), which would otherwise return without a pass. Settling
            // comes first too, so the next claim sees this message removed or rescheduled.
            m_delivering = false;
            settle(*claimed, *result);
            runSoon();
        });
}

void MailDelivery::settle(const mailqueue::Claimed &mail, const DeliveryResult &result)
{
    using Outcome = DeliveryResult::Outcome;
    const std::string what = "mail " + mail.id;
    const std::string attempts = std::to_string(mail.attempts) + " attempt(s)";
    try {
        if (result.outcome == Outcome::Sent) {
            mailqueue::remove(m_db, mail);
            log(what + " sent after " + attempts);
            return;
        }
        if (result.outcome == Outcome::GiveUp) {
            mailqueue::remove(m_db, mail);
            log(what + " refused for good, given up after " + attempts + ": " + result.reason);
            return;
        }
        // With the default settings, attempts 1, 2, 3 and 4 wait 10, 20, 40 and 80 s, and the
        // fifth's 160 s is cut to 120 s. The clamp bounds the shift, which would overflow at a
        // high attempt count before the cap applied.
        const int doublings = static_cast<int>(std::clamp<std::int64_t>(mail.attempts - 1, 0, 20));
        const std::int64_t wait = std::min(m_settings.firstRetryMs << doublings, m_settings.longestRetryMs);
        const std::int64_t next = m_clock.nowMs() + wait;
        // A retry at or after the deadline would come too late, so the message goes now, while the
        // last failure's reason is still at hand to log.
        if (next >= mail.expiresAt) {
            mailqueue::remove(m_db, mail);
            log(what + " given up after " + attempts
                + ": too old to be of use by the next; the last: " + result.reason);
            return;
        }
        mailqueue::retryAt(m_db, mail, next);
        // Prints tenths of a second without rounding: 12345 ms reads "12.3 s".
        log(what + " not delivered (" + attempts + "), next try in " + std::to_string(wait / 1000) + "."
            + std::to_string(wait % 1000 / 100) + " s: " + result.reason);
    } catch (const std::exception &error) {
        // The claim runs out and the message comes due again.
        log(what + " could not be settled: " + error.what());
    }
}

void MailDelivery::wakeAt(std::int64_t atMs)
{
    // A time already past becomes 0, so the alarm is due at once.
    const std::int64_t wait = std::clamp<std::int64_t>(atMs - m_clock.nowMs(), 0, kLongestSleepMs);
    m_server->setAlarm(m_alarm, std::chrono::milliseconds(wait));
}

} // namespace corvane::app
