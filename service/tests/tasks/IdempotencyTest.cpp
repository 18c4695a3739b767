/*
 * Checks that a request repeated with the same Idempotency-Key gets the stored answer and does its
 * work once. The tests send pairs of requests and compare status, body and the idempotent-replayed
 * header, then count tasks to see what was really written. They also cover a changed body, another
 * user, elapsed time, errors, deletes and an overlong key.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class IdempotencyTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");

    // An empty token stands for Ann, since a default argument cannot name the member ann.
    Reply createWithKey(const std::string &key, const std::string &title, const std::string &token = "")
    {
        return http.post("/api/v1/tasks", toJson({{"title", title}}), token.empty() ? ann.accessToken : token,
            {{"Idempotency-Key", key}});
    }
    std::size_t taskCount(const std::string &token)
    {
        return http.get("/api/v1/tasks", token).data().as_array().size();
    }
};

TEST_F(IdempotencyTest, ReplayAnswersTheFirstResultAndWritesOnce)
{
    const auto first = createWithKey("op-1", "只创建一次");
    const auto replay = createWithKey("op-1", "只创建一次");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(replay.status, 200);
    // Equal bytes, including the task's id, show that the first answer was repeated and not built
    // again from a second task.
    EXPECT_EQ(replay.rawBody, first.rawBody);
    EXPECT_EQ(replay.header("idempotent-replayed"), "true");
    EXPECT_EQ(taskCount(ann.accessToken), 1U);
}

TEST_F(IdempotencyTest, SameKeyWithAnotherBodyIs422)
{
    createWithKey("op-2", "甲");
    const auto other = createWithKey("op-2", "乙");
    EXPECT_EQ(other.status, 422);
    EXPECT_EQ(other.code(), 422);
    // The refused request must leave nothing behind, so only the first task counts.
    EXPECT_EQ(taskCount(ann.accessToken), 1U);
}

TEST_F(IdempotencyTest, KeysAreScopedPerUserAndKeptThirtyDays)
{
    const auto bob = server.guest("bob-device");
    createWithKey("shared-key", "Ann 的");
    // Key and body both match Ann's request, so only the user tells the two apart; Bob must get a
    // task of his own and no replay.
    const auto bobs = createWithKey("shared-key", "Ann 的", bob.accessToken);
    EXPECT_EQ(bobs.status, 200);
    EXPECT_EQ(bobs.header("idempotent-replayed"), "");
    EXPECT_EQ(taskCount(bob.accessToken), 1U);

    // 29 days are 2,505,600,000 ms, more than a 32-bit int can hold, so the LL makes the whole
    // product 64-bit.
    server.clock.advanceMs(29LL * 24 * 60 * 60'000);
    // Signing in with the same device id reaches the same user, so the stored key still applies
    // under the new token.
    const auto fresh = server.guest("ann-device"); // the old access token has expired by now
    EXPECT_EQ(createWithKey("shared-key", "Ann 的", fresh.accessToken).header("idempotent-replayed"), "true");
    EXPECT_EQ(taskCount(fresh.accessToken), 1U);
}

TEST_F(IdempotencyTest, ErrorsAreReplayedTooAndDeletesHappenOnce)
{
    const auto bad
        = http.post("/api/v1/tasks", toJson({{"title", ""}}), ann.accessToken, {{"Idempotency-Key", "bad-1"}});
    EXPECT_EQ(bad.status, 400);
    const auto again
        = http.post("/api/v1/tasks", toJson({{"title", ""}}), ann.accessToken, {{"Idempotency-Key", "bad-1"}});
    EXPECT_EQ(again.status, 400);
    // The header tells a replayed 400 from one produced by checking the title afresh, as both have
    // the same status.
    EXPECT_EQ(again.header("idempotent-replayed"), "true");

    const auto task = createWithKey("create-x", "删除我");
    const std::string id(task.data().at("id").as_string());
    const auto del1 = http.send("DELETE", "/api/v1/tasks/" + id, "", ann.accessToken, {{"Idempotency-Key", "del-x"}});
    // The task is already gone, so running the delete again could not succeed; the 200 has to come
    // from the first answer.
    const auto del2 = http.send("DELETE", "/api/v1/tasks/" + id, "", ann.accessToken, {{"Idempotency-Key", "del-x"}});
    EXPECT_EQ(del1.status, 200);
    EXPECT_EQ(del2.status, 200); // the stored answer, not "not found"
}

TEST_F(IdempotencyTest, OverlongKeyIsRejected)
{
    // A key of 201 characters is refused before the task is written, as the count of 0 confirms.
    EXPECT_EQ(createWithKey(std::string(201, 'k'), "t").status, 400);
    EXPECT_EQ(taskCount(ann.accessToken), 0U);
}

} // namespace
} // namespace corvane::test
