/*
 * Tests guest accounts from creation to removal: one per device, a limit on new ones per client
 * address, and the maintenance pass that drops those left unused. Requests go through the HTTP
 * API, while the two query helpers look straight into the database to see what the API does not
 * show, such as rows that must be gone. Time passes by advancing the server's clock, so an hour or
 * a month takes no real waiting.
 */
#include "support/TestServer.h"

#include <functional>

#include "db/Database.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class GuestTest : public ServiceTest { };

TEST_F(GuestTest, OneGuestAccountPerDevice)
{
    const auto first = server.guest("device-a");
    const auto again = server.guest("device-a");
    const auto other = server.guest("device-b");
    EXPECT_EQ(first.userId, again.userId);
    EXPECT_NE(first.userId, other.userId);
    // The account is shared but each sign-in gets a token of its own.
    EXPECT_NE(first.accessToken, again.accessToken);

    const auto me = http.get("/api/v1/users/me", first.accessToken);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.data().at("role"), "GUEST");
    EXPECT_EQ(me.data().at("nickname"), "游客");
    EXPECT_EQ(me.data().at("hasPassword"), false);
}

TEST_F(GuestTest, RejectsMissingOrMalformedDeviceId)
{
    // Covers a missing field, a wrong type, an empty string, a length of 129 that is over the
    // limit, and null. All must give a message naming the field.
    const std::vector<json::object> bodies
        = {{}, {{"deviceId", 42}}, {{"deviceId", ""}}, {{"deviceId", std::string(129, 'd')}}, {{"deviceId", nullptr}}};
    for (const auto &body : bodies) {
        const auto reply = http.post("/api/v1/auth/guest", toJson(body));
        EXPECT_EQ(reply.status, 400) << toJson(body);
        EXPECT_EQ(reply.code(), 400);
        EXPECT_NE(reply.message().find("deviceId"), std::string::npos) << reply.message();
    }
}

// Expects a query whose first column is an integer and which gives a row, as COUNT(*) does. The
// query runs on the service's loop, where the database is used; runOnLoop() must return after the
// task has run, since the local captured by reference is read right after it.
std::int64_t count(TestServer &server, const std::string &sql)
{
    std::int64_t rows = 0;
    server.service().runOnLoop([&](Env &env) {
        auto stmt = env.db.prepare(sql);
        stmt.step();
        rows = stmt.getInt(0);
    });
    return rows;
}

bool exists(TestServer &server, const std::string &userId)
{
    bool found = false;
    server.service().runOnLoop([&](Env &env) {
        auto stmt = env.db.prepare("SELECT 1 FROM users WHERE id = ?");
        stmt.bind(1, userId);
        // step() reports whether there is a row, so the selected constant itself is never read.
        found = stmt.step();
    });
    return found;
}

// A guest needs no proof of anything: one client address makes only so many an hour.
TEST(GuestLimitTest, OneClientAddressMakesThirtyNewGuestsAnHour)
{
    TestServerOptions options;
    // The test client connects from loopback; trusting it lets the header choose which client a
    // request is counted for.
    options.trustedProxies = {"127.0.0.1"};
    TestServer server(options);
    const auto http = server.client();
    const auto guest = [&](const std::string &deviceId, const std::string &client) {
        return http.post("/api/v1/auth/guest", toJson({{"deviceId", deviceId}}), "", {{"X-Forwarded-For", client}});
    };
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(guest("flood-" + std::to_string(i), "198.51.100.1").status, 200) << i;
    }
    const auto refused = guest("flood-30", "198.51.100.1");
    EXPECT_EQ(refused.status, 429);
    // All thirty were made at the same clock reading, so the oldest needs the full hour to leave
    // the window.
    EXPECT_EQ(refused.header("retry-after"), "3600");
    EXPECT_EQ(refused.message(), "新建游客账号过于频繁，请 60 分钟后再试");
    EXPECT_EQ(count(server, "SELECT COUNT(*) FROM users"), 30) << "a refusal makes no account";

    EXPECT_EQ(guest("flood-0", "198.51.100.1").status, 200) << "a device's own guest is no new account";
    EXPECT_EQ(guest("elsewhere", "198.51.100.2").status, 200) << "another client is counted on its own";

    server.clock.advanceMs(30 * 60'000);
    // Half the hour is gone, so 1800 s remain. The earlier refusal did not restart the window, and
    // this one does not either, as the success after another 30 minutes shows.
    EXPECT_EQ(guest("flood-30", "198.51.100.1").header("retry-after"), "1800");
    server.clock.advanceMs(30 * 60'000);
    EXPECT_EQ(guest("flood-30", "198.51.100.1").status, 200) << "the first of the hour has left the window";
}

// What a guest account may hold, and whether the hourly maintenance keeps it once nobody has
// signed in to it for thirty days.
TEST(GuestPurgeTest, GuestsNeverUsedGoAfterThirtyDaysEverythingElseStays)
{
    TestServer server;
    const auto http = server.client();
    struct Case {
        const char *name;
        // Runs right after the guest is created and leaves one kind of trace on the account. The
        // row that does nothing is the one whose guest has to go.
        std::function<void(const Login &)> use;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"never used", [](const Login &) {}, false},
        {"a task",
            [&](const Login &g) {
                http.post("/api/v1/tasks", toJson({{"title", "留着"}}), g.accessToken);
            },
            true},
        {"a task in the trash",
            [&](const Login &g) {
                // Deleting moves the task to the trash, which still counts as something the guest
                // may want back.
                const auto task = http.post("/api/v1/tasks", toJson({{"title", "删了"}}), g.accessToken);
                http.del("/api/v1/tasks/" + std::string(task.data().at("id").as_string()), g.accessToken);
            },
            true},
        {"a list",
            [&](const Login &g) {
                http.post("/api/v1/task-lists", toJson({{"name", "清单"}}), g.accessToken);
            },
            true},
        {"a pomodoro",
            [&](const Login &g) {
                http.post("/api/v1/pomodoros", toJson({{"duration", 1500}}), g.accessToken);
            },
            true},
        {"a nickname",
            [&](const Login &g) {
                http.patch("/api/v1/users/me", toJson({{"nickname", "小明"}}), g.accessToken);
            },
            true},
        {"an avatar",
            [&](const Login &g) {
                http.patch("/api/v1/users/me", toJson({{"avatar", "🐱"}}), g.accessToken);
            },
            true},
        {"assistant preferences",
            [&](const Login &g) {
                http.send("PUT", "/api/v1/ai/preferences",
                    toJson({{"chronotype", "night_owl"},
                        {"energySlots",
                            {{{"level", "L4"}, {"start", "09:00"}, {"end", "11:30"}, {"color", "#FF4D4F"}}}}}),
                    g.accessToken, {});
            },
            true},
    };
    // Filled in step with the cases, so guests[i] belongs to cases[i] in the checks below.
    std::vector<Login> guests;
    for (const auto &c : cases) {
        // The device id is built from the case name, so names must differ or two cases would share
        // a guest. The last check of the test depends on this form too.
        guests.push_back(server.guest(std::string("device-") + c.name));
        c.use(guests.back());
    }
    const Login account = server.emailUser("kept@example.com");
    const Login returning = server.guest("device-returning");

    // The LL suffix matters: 29 days are 2,505,600,000 ms, more than a 32-bit int can hold, so the
    // product has to be computed in 64 bits.
    server.clock.advanceMs(29LL * 24 * 60 * 60'000);
    const Login young = server.guest("device-young");
    // Signing in again on day 29 is what should save this guest; it owns nothing that would.
    EXPECT_EQ(server.guest("device-returning").userId, returning.userId);
    // Brings the total to 30 days and one minute since the first guests were made, but just a day
    // and a minute since the two sign-ins above.
    server.clock.advanceMs(24LL * 60 * 60'000 + 60'000);
    // Called directly so the pass happens at this point, on the loop where the helpers use the
    // database too.
    server.service().runOnLoop([&](Env &) { server.service().runMaintenance(); });

    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(exists(server, guests[i].userId), cases[i].kept) << cases[i].name;
    }
    EXPECT_TRUE(exists(server, account.userId)) << "an ordinary account, however idle";
    EXPECT_TRUE(exists(server, returning.userId)) << "signed in to a day before";
    EXPECT_TRUE(exists(server, young.userId)) << "made a day before";
    // Looks for sessions whose user no longer exists, which a purge of the users table alone would
    // leave behind.
    EXPECT_EQ(count(server, "SELECT COUNT(*) FROM sessions WHERE user_id NOT IN (SELECT id FROM users)"), 0)
        << "sessions went with their guests";
    // The device of a dropped guest simply gets a new one.
    EXPECT_NE(server.guest("device-never used").userId, guests[0].userId);
}

} // namespace
} // namespace corvane::test
