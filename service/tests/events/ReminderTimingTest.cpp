/*
 * Runs a server on the system clock and checks when a due reminder reaches a client's event
 * stream. Each case signs in, opens a stream, picks a due time two seconds ahead and arranges a
 * reminder for it over HTTP. The arrival is then timed on the same clock the due time came from,
 * so the two can be subtracted.
 */
#include "support/TestServer.h"

#include <functional>

#include "domain/kernel/Time.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

std::int64_t systemNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// On the real clock: a reminder raises its notification when it comes due, not at the next
// periodic pass. A correctness check with a wide margin, not a measurement.
TEST(ReminderTimingTest, AReminderReachesTheStreamSoonAfterItComesDue)
{
    struct Case {
        const char *name;
        // Arranges a reminder due at `dueMs`.
        std::function<void(HttpClient &, const Login &, std::int64_t dueMs)> arrange;
    };
    // Checks with EXPECT because a fatal ASSERT does a bare return, which a lambda returning a
    // string can't compile.
    const auto createTask = [](HttpClient &http, const Login &login, const std::string &start) {
        const auto reply
            = http.post("/api/v1/tasks", toJson({{"title", "准时提醒"}, {"startDate", start}}), login.accessToken);
        EXPECT_EQ(reply.status, 200) << reply.message();
        return std::string(reply.data().at("id").as_string());
    };
    const auto addReminder = [](HttpClient &http, const Login &login, const std::string &taskId) {
        EXPECT_EQ(http.post("/api/v1/tasks/" + taskId + "/reminders",
                          toJson({{"type", "at_start"}, {"offsetMinutes", 0}}), login.accessToken)
                      .status,
            200);
    };
    const Case cases[] = {
        {"a reminder added ahead of its time",
            [&](HttpClient &http, const Login &login, std::int64_t dueMs) {
                addReminder(http, login, createTask(http, login, timeutil::formatIso(dueMs)));
            }},
        {"a task moved to start soon",
            [&](HttpClient &http, const Login &login, std::int64_t dueMs) {
                // Starts three hours late (10,800,000 ms), so the notification can arrive in time
                // only if the patch below also moves the reminder already attached.
                const auto id = createTask(http, login, timeutil::formatIso(dueMs + 3 * 60 * 60 * 1000));
                addReminder(http, login, id);
                EXPECT_EQ(http.patch("/api/v1/tasks/" + id, toJson({{"startDate", timeutil::formatIso(dueMs)}}),
                                  login.accessToken)
                              .status,
                    200);
            }},
    };
    TestServerOptions options;
    options.realClock = true;
    TestServer server(options);
    auto http = server.client();
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One server serves both cases; device-1 and device-2 keep their sign-ins apart.
        const Login login = server.guest("device-" + std::to_string(++round));
        EventStream stream(server.port(), login.accessToken);
        // The stream must be ready before anything is arranged, or the notification could be
        // raised with nobody listening.
        ASSERT_FALSE(stream.untilReady().empty());
        // Taken after the stream is up, so connecting uses none of the two seconds; the arranging
        // requests must still fit in them.
        const std::int64_t dueMs = systemNowMs() + 2000;
        c.arrange(http, login, dueMs);

        // The wait begins about 2 s before the due time, so 10 s leaves roughly 8 s after it.
        const auto notification = stream.nextOf("notification", 10s);
        const std::int64_t arrivedMs = systemNowMs();
        ASSERT_TRUE(notification) << "no notification within 8 s of its time";
        EXPECT_EQ(notification->json().at("notification").at("title"), "准时提醒");
        EXPECT_GE(arrivedMs, dueMs) << "raised before its time";
        EXPECT_LE(arrivedMs - dueMs, 1500) << "raised " << arrivedMs - dueMs << " ms late";
    }
}

} // namespace
} // namespace corvane::test
