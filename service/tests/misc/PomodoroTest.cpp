/*
 * Creates and completes pomodoros over HTTP as ann, checking that the first completion time stays,
 * that other users cannot reach the record and that bad durations are refused.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class PomodoroTest : public ServiceTest {
protected:
    Login ann = server.emailUser("ann@example.com");
};

TEST_F(PomodoroTest, CreateThenCompleteOnce)
{
    const auto created = http.post("/api/v1/pomodoros", toJson({{"duration", 1500}}), ann.accessToken);
    ASSERT_EQ(created.status, 200) << created.message();
    const std::string id(created.data().at("id").as_string());
    EXPECT_EQ(created.data().at("duration"), 1500);
    EXPECT_TRUE(created.data().at("completedAt").is_null());

    const auto done = http.post("/api/v1/pomodoros/" + id + "/complete", "", ann.accessToken);
    ASSERT_EQ(done.status, 200);
    const auto first = done.data().at("completedAt");
    // Five seconds pass so that a second completion which wrote the time anew would give a
    // different completedAt.
    server.clock.advanceMs(5000);
    const auto again = http.post("/api/v1/pomodoros/" + id + "/complete", "", ann.accessToken);
    EXPECT_EQ(again.data().at("completedAt"), first);

    const auto bob = server.guest("bob-device");
    // To bob, ann's pomodoro looks like one that does not exist.
    EXPECT_EQ(http.post("/api/v1/pomodoros/" + id + "/complete", "", bob.accessToken).status, 404);
}

TEST_F(PomodoroTest, RejectsBadDurations)
{
    // Missing, zero, text, too large and fractional: digits in a string are not converted, and
    // 12.5 is not rounded.
    for (const auto &body : std::vector<json::object> {
             {}, {{"duration", 0}}, {{"duration", "1500"}}, {{"duration", 86401}}, {{"duration", 12.5}}}) {
        EXPECT_EQ(http.post("/api/v1/pomodoros", toJson(body), ann.accessToken).status, 400) << toJson(body);
    }
}

} // namespace
} // namespace corvane::test
