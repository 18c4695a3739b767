/*
 * Tests sign-in by emailed code: account creation, the life of a code, the sending limits and the
 * checks on input. Codes are read from the server's test mailer, and time moves when a test
 * advances the server's clock, so cooldowns and expiry need no real waiting. A code has to be
 * requested before it can be looked up, and a second request for the same address needs the clock
 * moved past the cooldown first.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class EmailCodeTest : public ServiceTest {
protected:
    Reply sendCode(const std::string &email)
    {
        return http.post("/api/v1/auth/email/send-code", toJson({{"email", email}}));
    }
    Reply login(const std::string &email, const std::string &code)
    {
        return http.post("/api/v1/auth/email/login", toJson({{"email", email}, {"code", code}, {"deviceId", "dev"}}));
    }
};

TEST_F(EmailCodeTest, FirstLoginCreatesTheAccountAndLaterLoginsFindIt)
{
    // Requested in mixed case but looked up and used in lower case, so the service must normalise
    // the address before it mails the code and creates the account.
    const auto sent = sendCode("Ann@Example.com");
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.data().at("cooldown"), 60);
    const auto first = login("ann@example.com", server.mailer.lastCodeFor("ann@example.com"));
    ASSERT_EQ(first.status, 200) << first.message();
    const auto &user = first.data().at("user");
    EXPECT_EQ(user.at("email"), "ann@example.com");
    EXPECT_EQ(user.at("role"), "USER");
    EXPECT_EQ(user.at("hasPassword"), false);

    // One second more than the 60 s cooldown reported above; without it the next request would be
    // refused.
    server.clock.advanceMs(61'000);
    ASSERT_EQ(sendCode("ann@example.com").status, 200);
    const auto second = login("ann@example.com", server.mailer.lastCodeFor("ann@example.com"));
    ASSERT_EQ(second.status, 200);
    // The same id shows that the second sign-in found the account instead of making another.
    EXPECT_EQ(second.data().at("user").at("id"), user.at("id"));
}

TEST_F(EmailCodeTest, CodeWorksOnceAndExpiresAfterTenMinutes)
{
    sendCode("a@example.com");
    const std::string code = server.mailer.lastCodeFor("a@example.com");
    ASSERT_EQ(login("a@example.com", code).status, 200);
    // A used code gets the same answer as an expired one.
    EXPECT_EQ(login("a@example.com", code).message(), "验证码已过期，请重新获取");

    server.clock.advanceMs(61'000);
    sendCode("a@example.com");
    const std::string late = server.mailer.lastCodeFor("a@example.com");
    // 600,001 ms, one millisecond past the ten minutes a code lives.
    server.clock.advanceMs(10 * 60'000 + 1);
    const auto reply = login("a@example.com", late);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.message(), "验证码已过期，请重新获取");
}

TEST_F(EmailCodeTest, FiveWrongGuessesBurnTheCode)
{
    sendCode("b@example.com");
    const std::string code = server.mailer.lastCodeFor("b@example.com");
    // Picks a guess that cannot be right: if the mailed code happens to be 000000, the test
    // guesses 111111.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(login("b@example.com", wrong).message(), "验证码错误");
    }
    // The right code this time, and still refused: after five misses the guess is no longer
    // compared, so a sixth try cannot succeed.
    const auto reply = login("b@example.com", code);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.message(), "验证码错误次数过多，请重新获取");
}

TEST_F(EmailCodeTest, CooldownAndHourlyLimitPerAddress)
{
    ASSERT_EQ(sendCode("c@example.com").status, 200);
    const auto tooSoon = sendCode("c@example.com");
    EXPECT_EQ(tooSoon.status, 429);
    EXPECT_EQ(tooSoon.message(), "发送过于频繁，请稍后再试");
    // The clock has not moved since the first request, so the whole cooldown remains.
    EXPECT_EQ(tooSoon.header("retry-after"), "60");
    // Together with the first request these make five in the hour, sent at 0, 61, 122, 183 and 244
    // s. The refused attempt above does not count, or the last of them would already be over the
    // limit.
    for (int i = 0; i < 4; ++i) {
        server.clock.advanceMs(61'000);
        ASSERT_EQ(sendCode("c@example.com").status, 200) << i;
    }
    server.clock.advanceMs(61'000);
    // The sixth of the hour waits until the first leaves the window: 60 min - 5 x 61 s.
    const auto sixth = sendCode("c@example.com");
    EXPECT_EQ(sixth.status, 429);
    // At 305 s the first request still has 3600 - 305 = 3295 s to go before it leaves the window.
    // The cooldown has passed, so this answer comes from the hourly limit.
    EXPECT_EQ(sixth.header("retry-after"), std::to_string(60 * 60 - 5 * 61));
    server.clock.advanceMs(60 * 60'000);
    EXPECT_EQ(sendCode("c@example.com").status, 200);
}

// Each address is used once, so neither the cooldown nor the hourly limit per address applies;
// what refuses the 21st request is the count kept for the client.
TEST_F(EmailCodeTest, LimitPerClientAddressAcrossAddresses)
{
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(sendCode("user" + std::to_string(i) + "@example.com").status, 200) << i;
    }
    EXPECT_EQ(sendCode("one-more@example.com").status, 429);
    // The refused request must not have sent a mail.
    EXPECT_EQ(server.mailer.count(), 20U);
}

TEST_F(EmailCodeTest, AnswerDoesNotRevealWhetherAnAccountExists)
{
    server.emailUser("known@example.com");
    // Moves past the cooldown, so an earlier code for the known address cannot make the two
    // answers differ.
    server.clock.advanceMs(61'000);
    const auto known = sendCode("known@example.com");
    const auto unknown = sendCode("unknown@example.com");
    EXPECT_EQ(known.status, unknown.status);
    EXPECT_EQ(known.rawBody, unknown.rawBody);
}

TEST_F(EmailCodeTest, RejectsMalformedInput)
{
    struct Case {
        json::object body;
        const char *message;
    };
    // Each body has a single fault, so the message shows which check refused it. A code sent as a
    // number is rejected for its type even though its digits would do.
    const std::vector<Case> cases = {
        {{{"email", "not-an-address"}, {"code", "123456"}, {"deviceId", "d"}}, "邮箱格式不正确"},
        {{{"email", "a@example.com"}, {"code", "12345"}, {"deviceId", "d"}}, "请输入 6 位验证码"},
        {{{"email", "a@example.com"}, {"code", "12345a"}, {"deviceId", "d"}}, "请输入 6 位验证码"},
        {{{"email", "a@example.com"}, {"code", 123456}, {"deviceId", "d"}}, "字段 code 必须是字符串"},
        {{{"email", "a@example.com"}, {"code", "123456"}}, "缺少字段 deviceId"},
        {{{"code", "123456"}, {"deviceId", "d"}}, "缺少字段 email"},
    };
    for (const auto &c : cases) {
        const auto reply = http.post("/api/v1/auth/email/login", toJson(c.body));
        EXPECT_EQ(reply.status, 400) << toJson(c.body);
        EXPECT_EQ(reply.message(), c.message) << toJson(c.body);
    }
    EXPECT_EQ(server.mailer.count(), 0U);
}

} // namespace
} // namespace corvane::test
