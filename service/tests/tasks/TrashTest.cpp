/*
 * Follows a task through the trash: deleted, restored, or removed for good. Every test starts with
 * one live task made in SetUp and moves it along with requests, comparing the live list with the
 * trash list. One test also looks straight into the database, to see that a removed task leaves no
 * reminders behind.
 */
#include "support/TestServer.h"

#include "db/Database.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class TrashTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");
    std::string taskId;

    // Runs before each test, so every test has its own task and may destroy it.
    void SetUp() override
    {
        const auto reply = http.post("/api/v1/tasks", toJson({{"title", "要删除的任务"}}), ann.accessToken);
        taskId = std::string(reply.data().at("id").as_string());
    }
    std::size_t liveCount() { return http.get("/api/v1/tasks", ann.accessToken).data().as_array().size(); }
    json::array trash() { return http.get("/api/v1/tasks/trash?limit=500", ann.accessToken).data().as_array(); }
};

TEST_F(TrashTest, DeleteMovesToTrashAndRestoreBringsItBack)
{
    ASSERT_EQ(http.del("/api/v1/tasks/" + taskId, ann.accessToken).status, 200);
    EXPECT_EQ(liveCount(), 0U);
    const auto trashed = trash();
    ASSERT_EQ(trashed.size(), 1U);
    EXPECT_EQ(trashed[0].at("deletedAt"), "2026-12-15T10:00:00.000Z");
    // The task is already in the trash, and this path finds only live ones.
    EXPECT_EQ(http.del("/api/v1/tasks/" + taskId, ann.accessToken).status, 404);

    const auto restored = http.post("/api/v1/tasks/" + taskId + "/restore", "", ann.accessToken);
    ASSERT_EQ(restored.status, 200) << restored.message();
    EXPECT_EQ(restored.data().at("id"), json::value(taskId));
    EXPECT_TRUE(restored.data().at("deletedAt").is_null());
    EXPECT_EQ(liveCount(), 1U);
    EXPECT_TRUE(trash().empty());
    // The reverse holds too: a task that is live again cannot be restored.
    EXPECT_EQ(http.post("/api/v1/tasks/" + taskId + "/restore", "", ann.accessToken).status, 404);
}

TEST_F(TrashTest, PermanentDeleteOnlyFromTheTrashAndTakesDetailsAlong)
{
    // A live task has to go to the trash first. The attempt is refused with 400 and must leave it
    // in the list.
    const auto live = http.del("/api/v1/tasks/" + taskId + "/permanent", ann.accessToken);
    EXPECT_EQ(live.status, 400);
    EXPECT_EQ(liveCount(), 1U);

    // Gives the task a detail row, without which the count at the end would prove nothing.
    http.post("/api/v1/tasks/" + taskId + "/reminders", toJson({{"type", "at_start"}, {"offsetMinutes", 0}}),
        ann.accessToken);
    http.del("/api/v1/tasks/" + taskId, ann.accessToken);
    ASSERT_EQ(http.del("/api/v1/tasks/" + taskId + "/permanent", ann.accessToken).status, 200);
    EXPECT_TRUE(trash().empty());
    EXPECT_EQ(http.post("/api/v1/tasks/" + taskId + "/restore", "", ann.accessToken).status, 404);
    // Starts at -1 so that the check fails if the query never runs.
    std::int64_t orphans = -1;
    // The lambda writes to a local variable that is read right after the call, so the test relies
    // on runOnLoop returning only when the lambda has finished.
    server.service().runOnLoop([&](Env &env) {
        // Counts every reminder in the table, which works because this test creates just the one.
        auto stmt = env.db.prepare("SELECT COUNT(*) FROM reminders");
        stmt.step();
        orphans = stmt.getInt(0);
    });
    EXPECT_EQ(orphans, 0);
}

TEST_F(TrashTest, TrashedTasksAcceptNoEdits)
{
    http.del("/api/v1/tasks/" + taskId, ann.accessToken);
    EXPECT_EQ(http.patch("/api/v1/tasks/" + taskId, toJson({{"title", "改"}}), ann.accessToken).status, 404);
    // Reading the details is refused as well, not only editing.
    EXPECT_EQ(http.get("/api/v1/tasks/" + taskId + "/reminders", ann.accessToken).status, 404);
}

} // namespace
} // namespace corvane::test
