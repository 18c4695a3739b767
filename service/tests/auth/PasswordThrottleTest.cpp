#include "support/TestServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace corvane::test {
namespace {

namespace json = boost::json;

Reply signIn(const HttpClient &http, const std::string &email, const std::string &password)
{
    return http.post(
        "/api/v1/auth/email/login-password", toJson({{"email", email}, {"password", password}, {"deviceId", "dev"}}));
}

void setPassword(TestServer &server, const std::string &email, const std::string &password)
{
    server.emailUser(email);
    server.clock.advanceMs(61'000);
    const auto http = server.client();
    http.post("/api/v1/auth/email/send-code", toJson({{"email", email}}));
    const auto set = http.post("/api/v1/auth/password/set",
        toJson({{"email", email}, {"code", server.mailer.lastCodeFor(email)}, {"password", password}}));
    ASSERT_EQ(set.status, 200) << set.message();
}

// Statuses of `count` wrong guesses in a row, without the clock moving.
std::vector<int> guess(const HttpClient &http, const std::string &email, int count)
{
    std::vector<int> statuses;
    for (int i = 0; i < count; ++i) {
        statuses.push_back(signIn(http, email, "wrong-" + std::to_string(i)).status);
    }
    return statuses;
}

class PasswordThrottleTest : public ServiceTest { };

TEST_F(PasswordThrottleTest, AWrongPasswordBurstIsCutShortAndTheSixtyFirstGuessWaits)
{
    setPassword(server, "victim@example.com", "right-password1");
    const auto statuses = guess(http, "victim@example.com", 60);
    // Five free misses, the sixth starts the wait; everything after is refused unchecked.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 6);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 54);

    const auto sixtyFirst = signIn(http, "victim@example.com", "right-password1");
    EXPECT_EQ(sixtyFirst.status, 429);
    EXPECT_EQ(sixtyFirst.header("retry-after"), "1");
    EXPECT_EQ(sixtyFirst.message(), "尝试次数过多，请 1 秒后再试");

    // Waiting it out lets the right password in, which forgives the account's misses.
    server.clock.advanceMs(1'000);
    ASSERT_EQ(signIn(http, "victim@example.com", "right-password1").status, 200);
    EXPECT_EQ(guess(http, "victim@example.com", 5), std::vector<int>(5, 401));
}

// Statuses of `count` wrong guesses sent at once, each on a connection of its own.
std::vector<int> burst(TestServer &server, const std::string &email, int count)
{
    std::vector<int> statuses(static_cast<std::size_t>(count));
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back(
            [&, i] { statuses[i] = signIn(server.client(), email, "wrong-" + std::to_string(i)).status; });
    }
    for (auto &client : clients) {
        client.join();
    }
    return statuses;
}

int answered(const std::vector<int> &statuses, int status)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

TEST_F(PasswordThrottleTest, AParallelBurstIsCountedAsItStartsNotAsItEnds)
{
    setPassword(server, "burst@example.com", "right-password1");
    const auto statuses = burst(server, "burst@example.com", 80);
    // The free misses and the one that starts the wait get checked; nothing else does.
    EXPECT_EQ(answered(statuses, 401), 6);
    EXPECT_EQ(answered(statuses, 429), 74);
    EXPECT_EQ(signIn(http, "burst@example.com", "right-password1").status, 429);
}

TEST(PasswordThrottleBusyTest, AGuessTheBusyServiceNeverCheckedIsNoMiss)
{
    TestServerOptions options;
    options.passwordWorkers = 1;
    options.passwordQueue = 1;
    TestServer server(options);
    const auto during = burst(server, "busy@example.com", 8);
    ASSERT_GT(answered(during, 503), 0) << "the queue of one never overflowed";
    const auto after = guess(server.client(), "busy@example.com", 8);
    // Six guesses in all are checked before the first wait, however many the busy answers were.
    EXPECT_EQ(answered(during, 401) + answered(after, 401), 6);
    EXPECT_EQ(after.back(), 429);
}

TEST_F(PasswordThrottleTest, DelaysGrowUntilATemporaryLock)
{
    setPassword(server, "slow@example.com", "right-password1");
    // Guess on, waiting out every refusal, until ten guesses were checked.
    std::vector<std::string> waits;
    for (int checked = 0; checked < 10;) {
        const auto reply = signIn(http, "slow@example.com", "wrong");
        if (reply.status == 429) {
            waits.push_back(reply.header("retry-after"));
            server.clock.advanceMs(std::stoll(waits.back()) * 1000);
        } else {
            ASSERT_EQ(reply.status, 401);
            ++checked;
        }
    }
    EXPECT_EQ(waits, (std::vector<std::string> {"1", "2", "4", "8"}));
    // The tenth miss locks for a quarter of an hour, even against the right password.
    const auto locked = signIn(http, "slow@example.com", "right-password1");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.header("retry-after"), "900");
    EXPECT_EQ(locked.message(), "尝试次数过多，请 15 分钟后再试");
    server.clock.advanceMs(900'000);
    EXPECT_EQ(signIn(http, "slow@example.com", "right-password1").status, 200);
}

TEST(PasswordThrottleDelayTest, ARefusedGuessIsAnsweredOnlyAfterAPause)
{
    TestServerOptions options;
    options.maxAnswerDelay = std::chrono::milliseconds(300);
    TestServer server(options);
    const auto http = server.client();
    guess(http, "held@example.com", 6);
    const auto started = std::chrono::steady_clock::now();
    const auto refused = signIn(http, "held@example.com", "wrong");
    EXPECT_EQ(refused.status, 429);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    // Meanwhile everybody else is served at once.
    EXPECT_EQ(http.get("/api/v1/health").status, 200);
}

TEST_F(PasswordThrottleTest, UnknownAddressesAreThrottledAlike)
{
    setPassword(server, "known@example.com", "right-password1");
    EXPECT_EQ(guess(http, "known@example.com", 8), guess(http, "nobody@example.com", 8));
}

TEST_F(PasswordThrottleTest, OneClientAddressGuessingManyAccountsIsThrottledToo)
{
    std::vector<int> statuses;
    for (int i = 0; i < 25; ++i) {
        statuses.push_back(signIn(http, "spray" + std::to_string(i) + "@example.com", "wrong").status);
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 21);
    EXPECT_EQ(statuses.back(), 429);
}

TEST(PasswordThrottleRestartTest, ARestartKeepsTheThrottlesAndTheCodeLimits)
{
    TempDir dir;
    TestServerOptions options;
    options.databasePath = (dir.path() / "corvane.db").string();
    const auto sendCode = [](const TestServer &server, const std::string &email) {
        return server.client().post("/api/v1/auth/email/send-code", toJson({{"email", email}})).status;
    };
    std::int64_t elapsedMs = 0;
    {
        TestServer server(options);
        // Two codes (sign-up and password), three more reach the hourly limit of five.
        setPassword(server, "kept@example.com", "right-password1");
        for (int i = 0; i < 3; ++i) {
            server.clock.advanceMs(61'000);
            ASSERT_EQ(sendCode(server, "kept@example.com"), 200);
        }
        guess(server.client(), "kept@example.com", 6);
        elapsedMs = server.clock.nowMs() - FakeClock().nowMs();
    }
    TestServer server(options);
    server.clock.advanceMs(elapsedMs);
    EXPECT_EQ(signIn(server.client(), "kept@example.com", "right-password1").status, 429);
    server.clock.advanceMs(61'000);
    EXPECT_EQ(sendCode(server, "kept@example.com"), 429);
    EXPECT_EQ(sendCode(server, "other@example.com"), 200);
}

TEST(PasswordWorkersTest, AFullQueueAnswersBusyWithRetryAfter)
{
    TestServerOptions options;
    options.passwordWorkers = 1;
    options.passwordQueue = 1;
    TestServer server(options);
    std::vector<Reply> replies(8);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        clients.emplace_back([&, i] { replies[i] = signIn(server.client(), "n" + std::to_string(i) + "@x.cn", "pw"); });
    }
    for (auto &client : clients) {
        client.join();
    }
    const auto busy = std::find_if(replies.begin(), replies.end(), [](const Reply &r) { return r.status == 503; });
    ASSERT_NE(busy, replies.end());
    EXPECT_EQ(busy->header("retry-after"), "1");
    EXPECT_EQ(busy->message(), "服务器繁忙，请稍后重试");
    for (const auto &reply : replies) {
        EXPECT_TRUE(reply.status == 503 || reply.status == 401) << reply.status;
    }
}

TEST(PasswordWorkersTest, OtherRequestsAreAnsweredWhilePasswordsAreChecked)
{
    TestServerOptions options;
    options.passwordWorkers = 1;
    TestServer server(options);
    // Each check takes tens of milliseconds on the single worker; in a row they take long.
    constexpr int kChecks = 12;
    std::atomic<int> finished {0};
    std::vector<int> finishedBefore(kChecks, -1);
    std::vector<std::thread> clients;
    for (int i = 0; i < kChecks; ++i) {
        clients.emplace_back([&, i] {
            signIn(server.client(), "n" + std::to_string(i) + "@x.cn", "pw");
            finishedBefore[i] = finished++;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto health = server.client().get("/api/v1/health");
    const int checksDoneBeforeHealth = finished.load();
    for (auto &client : clients) {
        client.join();
    }
    EXPECT_EQ(health.status, 200);
    // On the request thread the health check would wait for every check queued before it.
    EXPECT_LT(checksDoneBeforeHealth, kChecks);
}

TEST(PasswordWorkersTest, AStopLetsAnswersInProgressGoOut)
{
    TestServer server;
    // One account each: a burst at one account is cut short by its throttle before any check.
    constexpr int kAccounts = 8;
    const auto email = [](int i) { return "leaving" + std::to_string(i) + "@example.com"; };
    for (int i = 0; i < kAccounts; ++i) {
        setPassword(server, email(i), "right-password1");
    }
    std::vector<Reply> replies(kAccounts);
    std::vector<std::thread> clients;
    const std::size_t before = server.service().passwordJobsTaken();
    for (int i = 0; i < kAccounts; ++i) {
        clients.emplace_back([&, i] { replies[i] = signIn(server.client(), email(i), "right-password1"); });
    }
    // Every check is with the workers (tens of milliseconds each), most still waiting, when the
    // stop comes.
    EXPECT_TRUE(eventually([&] { return server.service().passwordJobsTaken() >= before + kAccounts; }));
    server.service().stop();
    for (auto &client : clients) {
        client.join();
    }
    for (const auto &reply : replies) {
        EXPECT_EQ(reply.status, 200) << reply.message();
    }
}

} // namespace
} // namespace corvane::test
