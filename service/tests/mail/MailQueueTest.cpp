#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "db/Database.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/MailQueue.h"
#include "domain/kernel/SecretBox.h"
#include "mail/MailFixture.h"
#include "support/StderrCapture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Outcome = app::DeliveryResult::Outcome;

// A transport that answers from a script, one outcome an attempt and `otherwise` once the script
// has run out, and keeps what it was handed. Held, an attempt lasts until the service stops it.
class ScriptedTransport : public app::MailTransport {
public:
    struct Attempt {
        app::Envelope envelope;
        std::string text;
        std::chrono::steady_clock::time_point at;
    };

    explicit ScriptedTransport(std::vector<app::DeliveryResult> script = {},
        app::DeliveryResult otherwise = {Outcome::Sent, ""}, bool hold = false)
        : m_script(std::move(script))
        , m_otherwise(std::move(otherwise))
        , m_hold(hold)
    { }

    app::DeliveryResult deliver(
        const app::Envelope &envelope, const std::string &text, const std::atomic<bool> &stop) override
    {
        std::size_t attempt = 0;
        {
            std::lock_guard lock(m_mutex);
            attempt = m_attempts.size();
            m_attempts.push_back({envelope, text, std::chrono::steady_clock::now()});
        }
        while (m_hold && !stop) {
            std::this_thread::sleep_for(5ms);
        }
        return attempt < m_script.size() ? m_script[attempt] : m_otherwise;
    }

    std::vector<Attempt> attempts() const
    {
        std::lock_guard lock(m_mutex);
        return m_attempts;
    }

private:
    std::vector<app::DeliveryResult> m_script;
    app::DeliveryResult m_otherwise;
    bool m_hold;
    mutable std::mutex m_mutex;
    std::vector<Attempt> m_attempts;
};

// The service with its mail going through the queue to a scripted transport, on the system clock.
class MailQueueTest : public ::testing::Test {
protected:
    std::unique_ptr<TestServer> serve(ScriptedTransport &transport, app::MailQueueSettings settings = quick())
    {
        TestServerOptions options;
        options.realClock = true;
        options.mailTransport = &transport;
        options.mailQueue = std::move(settings);
        return std::make_unique<TestServer>(options);
    }
    static app::MailQueueSettings quick()
    {
        app::MailQueueSettings settings;
        settings.from = "Zorvik Corvane <no-reply@example.org>";
        settings.firstRetryMs = 100;
        settings.longestRetryMs = 400;
        return settings;
    }
};

TEST_F(MailQueueTest, TheCodeIsKeptSealedAndNeverLogged)
{
    ScriptedTransport transport({}, {Outcome::Retry, "451 4.3.0 Try again later"});
    auto settings = quick();
    settings.firstRetryMs = 60'000; // one attempt, then it waits
    StderrCapture log;
    auto server = serve(transport, settings);
    const auto sent = sendCode(*server, "ann@example.com");
    ASSERT_EQ(sent.status, 200) << sent.message();
    EXPECT_EQ(sent.data().at("sent"), true);
    ASSERT_TRUE(eventually([&] { return !transport.attempts().empty(); }));
    const auto attempt = transport.attempts().front();
    EXPECT_EQ(attempt.envelope.from, "no-reply@example.org");
    EXPECT_EQ(attempt.envelope.to, "ann@example.com");
    const std::string code = codeIn(attempt.text);
    ASSERT_EQ(code.size(), 6U) << attempt.text;

    // Waiting for its next try: nothing of the row gives away the code or the recipient.
    std::vector<std::string> columns;
    ASSERT_TRUE(eventually([&] {
        columns.clear();
        server->service().runOnLoop([&](Env &env) {
            auto stmt = env.db.prepare(
                "SELECT id, message_sealed, attempts, COALESCE(claim, '') FROM mail_queue WHERE claim IS NULL");
            while (stmt.step()) {
                for (int i = 0; i < 4; ++i) {
                    columns.push_back(stmt.getText(i));
                }
            }
        });
        return !columns.empty();
    }));
    ASSERT_EQ(columns.size(), 4U);
    EXPECT_EQ(columns[2], "1");
    for (const auto &column : columns) {
        EXPECT_EQ(column.find(code), std::string::npos) << column;
        EXPECT_EQ(column.find("ann@"), std::string::npos) << column;
    }
    server.reset();
    const std::string logged = log.finish();
    EXPECT_NE(logged.find("451 4.3.0 Try again later"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(code), std::string::npos) << logged;
    EXPECT_EQ(logged.find("ann@example.com"), std::string::npos) << logged;
}

TEST_F(MailQueueTest, RetriesWithGrowingWaitsUntilARefusalForGood)
{
    ScriptedTransport transport({{Outcome::Retry, "451 4.3.0 Try again later"},
        {Outcome::Retry, "Failed to connect to 127.0.0.1 port 25: Connection refused"},
        {Outcome::GiveUp, "550 5.1.1 No such user"}});
    StderrCapture log;
    auto server = serve(transport);
    ASSERT_EQ(sendCode(*server, "bob@example.com").status, 200);
    ASSERT_TRUE(eventually([&] { return transport.attempts().size() == 3 && queuedAttempts(*server).empty(); }))
        << transport.attempts().size() << " attempts";
    const auto attempts = transport.attempts();
    // 100 ms, then 200 ms at least (less a little: the service counts whole milliseconds of the
    // wall clock, these are of the steady one).
    EXPECT_GE(attempts[1].at - attempts[0].at, 95ms);
    EXPECT_GE(attempts[2].at - attempts[1].at, 195ms);
    // The same message each time: composed once, when it was queued.
    EXPECT_EQ(attempts[0].text, attempts[2].text);
    server.reset();
    EXPECT_EQ(transport.attempts().size(), 3U);
    const std::string logged = log.finish();
    for (const char *reply : {"451 4.3.0 Try again later", "Connection refused",
             "refused for good, given up after 3 attempt(s): 550 5.1.1"}) {
        EXPECT_NE(logged.find(reply), std::string::npos) << reply << " in " << logged;
    }
}

TEST_F(MailQueueTest, MailThatCannotArriveInTimeIsDropped)
{
    ScriptedTransport transport({}, {Outcome::Retry, "421 4.3.2 Service not available"});
    auto settings = quick();
    settings.maxAgeMs = 500;
    StderrCapture log;
    auto server = serve(transport, settings);
    ASSERT_EQ(sendCode(*server, "cyd@example.com").status, 200);
    ASSERT_TRUE(eventually([&] { return queuedAttempts(*server).empty(); }));
    const std::size_t tried = transport.attempts().size();
    EXPECT_GE(tried, 1U);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(transport.attempts().size(), tried) << "tried again after it was given up";
    server.reset();
    const std::string logged = log.finish();
    EXPECT_NE(
        logged.find("given up after " + std::to_string(tried) + " attempt(s): too old to be of use"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("421 4.3.2 Service not available"), std::string::npos) << logged;
}

// The code and its mail are kept together or not at all, and only a kept mail is "sent".
TEST_F(MailQueueTest, NoSentAnswerWhenTheMailCannotBeKept)
{
    ScriptedTransport transport;
    auto server = serve(transport);
    const auto moveQueue = [&](const char *from, const char *to) {
        server->service().runOnLoop(
            [&](Env &env) { env.db.execScript(std::string("ALTER TABLE ") + from + " RENAME TO " + to); });
    };
    moveQueue("mail_queue", "mail_queue_away");
    const auto refused = sendCode(*server, "eve@example.com");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.rawBody.find("sent"), std::string::npos) << refused.rawBody;
    moveQueue("mail_queue_away", "mail_queue");
    // No cooldown from the refused attempt; the code that arrives is the one that signs in.
    const auto sent = sendCode(*server, "eve@example.com");
    ASSERT_EQ(sent.status, 200) << sent.message();
    ASSERT_TRUE(eventually([&] { return transport.attempts().size() == 1; }));
    const auto login = server->client().post("/api/v1/auth/email/login",
        toJson({{"email", "eve@example.com"}, {"code", codeIn(transport.attempts().front().text)}, {"deviceId", "d"}}));
    EXPECT_EQ(login.status, 200) << login.message();
}

// An instance that stops (or dies) while it sends leaves the message claimed; once the claim
// runs out the next instance on the database sends the message that was queued.
TEST_F(MailQueueTest, MailLeftByAStoppedInstanceIsSentByTheNext)
{
    TempDir dir;
    TestServerOptions options;
    options.databasePath = (dir.path() / "corvane.db").string();
    options.secretKey = crypto::randomHex(16);
    options.realClock = true;
    options.mailQueue = quick();
    options.mailQueue.claimMs = 300;

    ScriptedTransport stuck({}, {Outcome::Sent, ""}, true);
    options.mailTransport = &stuck;
    auto first = std::make_unique<TestServer>(options);
    ASSERT_EQ(sendCode(*first, "dee@example.com").status, 200);
    ASSERT_TRUE(eventually([&] { return !stuck.attempts().empty(); }));
    first.reset();

    ScriptedTransport working;
    options.mailTransport = &working;
    TestServer next(options);
    ASSERT_TRUE(eventually([&] { return working.attempts().size() == 1 && queuedAttempts(next).empty(); }));
    EXPECT_EQ(working.attempts().front().text, stuck.attempts().front().text);
    EXPECT_EQ(working.attempts().front().envelope.to, "dee@example.com");
}

// Claims taken at once over several connections: on PostgreSQL as several instances take them,
// on SQLite as one file's connections do.
TEST(MailQueueClaimTest, EachMessageGoesToOneClaimAtATime)
{
    TempDir dir;
    TestServerOptions options;
    options.databasePath = (dir.path() / "corvane.db").string();
    TestServer server(options);
    const SecretBox secrets(crypto::randomHex(16));
    const std::int64_t now = 1'000'000;
    constexpr int kMessages = 24;
    {
        db::Database db(server.database());
        for (int i = 0; i < kMessages; ++i) {
            mailqueue::add(db, secrets, "u" + std::to_string(i) + "@example.com", "text", now, now + 60'000);
        }
    }
    std::mutex mutex;
    std::vector<std::string> claimed;
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            db::Database db(server.database());
            while (const auto mail = mailqueue::claimNext(db, secrets, now, 1000)) {
                std::lock_guard lock(mutex);
                claimed.push_back(mail->to);
            }
        });
    }
    for (auto &worker : workers) {
        worker.join();
    }
    std::set<std::string> distinct(claimed.begin(), claimed.end());
    EXPECT_EQ(claimed.size(), static_cast<std::size_t>(kMessages));
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kMessages));

    // A claim that ran out is taken over, and its old holder can no longer settle the message.
    db::Database db(server.database());
    const auto again = mailqueue::claimNext(db, secrets, now + 1000, 1000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->attempts, 2);
    mailqueue::Claimed stale = *again;
    stale.claim = "someone-else";
    EXPECT_FALSE(mailqueue::remove(db, stale));
    EXPECT_FALSE(mailqueue::retryAt(db, stale, now + 5000));
    EXPECT_TRUE(mailqueue::retryAt(db, *again, now + 5000));
    EXPECT_EQ(mailqueue::nextDueAt(db), now + 1000);
    // Past their time, those nobody holds are dropped; one under a claim stays with its holder.
    const auto held = mailqueue::claimNext(db, secrets, now + 59'000, 5000);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(mailqueue::dropExpired(db, now + 60'000).size(), static_cast<std::size_t>(kMessages - 1));
    EXPECT_FALSE(mailqueue::claimNext(db, secrets, now + 60'000, 1000).has_value());
    EXPECT_TRUE(mailqueue::remove(db, *held));
    EXPECT_FALSE(mailqueue::nextDueAt(db).has_value());
}

} // namespace
} // namespace corvane::test
