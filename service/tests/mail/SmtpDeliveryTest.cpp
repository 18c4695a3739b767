#include <algorithm>
#include <chrono>

#include "app/SmtpTransport.h"
#include "mail/MailFixture.h"
#include "support/EximServer.h"
#include "support/StderrCapture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The service delivering by SMTP to a real Exim on the system clock, retrying quickly.
class SmtpDeliveryTest : public ::testing::Test {
protected:
    std::unique_ptr<TestServer> serve(const std::string &from = "Zorvik Corvane <no-reply@example.org>")
    {
        TestServerOptions options;
        options.realClock = true;
        options.mailTransport = &transport;
        options.mailQueue.from = from;
        options.mailQueue.firstRetryMs = 200;
        options.mailQueue.longestRetryMs = 400;
        return std::make_unique<TestServer>(options);
    }

    EximServer exim;
    app::SmtpTransport transport {{exim.url(), "", ""}};
};

// A sender with a display name: MAIL FROM carries the bare address, the From header the name
// (encoded where it is not ASCII), and the Chinese body reaches a server that offers no 8BITMIME
// as 7-bit text that decodes to the code.
TEST_F(SmtpDeliveryTest, ASenderWithADisplayNameDelivers)
{
    exim.start();
    struct Case {
        const char *from;
        const char *name;
        const char *localPart;
    };
    for (const Case &c : {Case {"Zorvik Corvane <no-reply@example.org>", "Zorvik Corvane", "ann"},
             Case {"Zorvik 团队 <no-reply@example.org>", "Zorvik 团队", "bob"}}) {
        auto server = serve(c.from);
        const std::string email = std::string(c.localPart) + "@example.com";
        const auto sent = sendCode(*server, email);
        ASSERT_EQ(sent.status, 200) << sent.message();
        EXPECT_EQ(sent.data().at("sent"), true);
        const auto messages = exim.waitForMessages(c.localPart, 1);
        ASSERT_EQ(messages.size(), 1U) << exim.output();
        const std::string &stored = messages.front();
        EXPECT_TRUE(stored.starts_with("Return-path: <no-reply@example.org>\n")) << stored;
        EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](char byte) { return (byte & 0x80) == 0; })) << stored;

        ParsedMail parsed(stored);
        ASSERT_NE(parsed.message, nullptr);
        EXPECT_EQ(parsed.fromName(), c.name);
        EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_FROM), std::vector<std::string> {"no-reply@example.org"});
        EXPECT_STREQ(g_mime_message_get_subject(parsed.message), "Zorvik 验证码");
        const std::string code = codeIn(stored);
        ASSERT_EQ(code.size(), 6U) << parsed.bodyText();
        const auto login = server->client().post(
            "/api/v1/auth/email/login", toJson({{"email", email}, {"code", code}, {"deviceId", "dev"}}));
        EXPECT_EQ(login.status, 200) << login.message();
        // Nothing of it is kept once it is sent.
        EXPECT_TRUE(eventually([&] { return queuedAttempts(*server).empty(); }));
    }
}

// Down, then refusing for now: the message waits in the queue and arrives once the server takes
// it; each failure is logged with what the server (or the connection) said.
TEST_F(SmtpDeliveryTest, MailArrivesAfterTheServerRefusedForAWhile)
{
    StderrCapture log;
    auto server = serve();
    ASSERT_EQ(sendCode(*server, "cyd@example.com").status, 200);
    const auto attempts = [&] {
        const auto queued = queuedAttempts(*server);
        return queued.empty() ? std::int64_t {0} : queued.front();
    };
    // Nothing listens yet.
    ASSERT_TRUE(eventually([&] { return attempts() >= 2; }));
    exim.refuseForNow(true);
    const std::int64_t beforeStart = attempts();
    exim.start();
    // Refused for now (a try already under way at the start may still have found it down).
    ASSERT_TRUE(eventually([&] { return attempts() >= beforeStart + 3; }));
    EXPECT_TRUE(exim.messagesFor("cyd").empty());
    exim.refuseForNow(false);

    const auto messages = exim.waitForMessages("cyd", 1);
    ASSERT_EQ(messages.size(), 1U) << exim.output();
    EXPECT_TRUE(eventually([&] { return queuedAttempts(*server).empty(); }));
    server.reset();
    const std::string logged = log.finish();
    EXPECT_NE(logged.find("Failed to connect to 127.0.0.1 port " + std::to_string(exim.port())), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("451 4.3.2 Not taking mail just now (test)"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" sent after "), std::string::npos) << logged;
    const std::string code = codeIn(messages.front());
    ASSERT_EQ(code.size(), 6U);
    EXPECT_EQ(logged.find(code), std::string::npos) << "the code reached the log";
}

// Refused for good: given up after the one attempt, with the server's reply in the log.
TEST_F(SmtpDeliveryTest, ARefusalForGoodIsGivenUpAndLogged)
{
    exim.start();
    StderrCapture log;
    auto server = serve();
    ASSERT_EQ(sendCode(*server, "refused@example.com").status, 200);
    ASSERT_TRUE(eventually([&] { return queuedAttempts(*server).empty(); }));
    server.reset();
    EXPECT_TRUE(exim.messagesFor("refused").empty());
    const std::string logged = log.finish();
    EXPECT_NE(logged.find("refused for good, given up after 1 attempt(s): 550 5.7.1 This mailbox takes no mail (test)"),
        std::string::npos)
        << logged;
}

} // namespace
} // namespace corvane::test
