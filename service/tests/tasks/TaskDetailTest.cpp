/*
 * Drives the per-task detail endpoints over HTTP: completed and skipped days of a repeating task,
 * reminders, and dependencies between tasks. The fixture logs in one guest, and its helpers create
 * tasks through the API and hand back ids, which the tests build into the paths of later requests.
 * Tests that expect refusals then read the collection back, so a refusal must also leave nothing
 * stored. A second guest appears only where a task of another user is needed.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class TaskDetailTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");

    // Uses EXPECT because googletest's ASSERT macros work only in functions returning void. A
    // failed creation is therefore reported here, and the code still goes on to read the id from
    // the reply.
    std::string createTask(const json::object &body)
    {
        const auto reply = http.post("/api/v1/tasks", toJson(body), ann.accessToken);
        EXPECT_EQ(reply.status, 200) << reply.message();
        return std::string(reply.data().at("id").as_string());
    }
    // The first occurrence runs from 01:00 to 01:15 UTC on 15 December and repeats daily. The test
    // of completing and skipping names later occurrences by their due time, so the next two days
    // are 01:15 on the 16th and on the 17th.
    std::string recurring()
    {
        return createTask({{"title", "每日站会"}, {"startDate", "2026-12-15T01:00:00.000Z"},
            {"dueDate", "2026-12-15T01:15:00.000Z"}, {"recurrenceRule", {{"freq", "daily"}, {"interval", 1}}}});
    }
    json::array history(const std::string &id)
    {
        return http.get("/api/v1/tasks/" + id + "/history", ann.accessToken).data().as_array();
    }
};

TEST_F(TaskDetailTest, CompleteAndSkipRecordOneInstancePerDay)
{
    const auto id = recurring();
    const std::string base = "/api/v1/tasks/" + id;
    ASSERT_EQ(
        http.post(base + "/complete-instance", toJson({{"scheduledDate", "2026-12-16T01:15:00.000Z"}}), ann.accessToken)
            .status,
        200);
    // The repeat must be answered with 200 like the first call, without adding a second record for
    // that day.
    ASSERT_EQ(
        http.post(base + "/complete-instance", toJson({{"scheduledDate", "2026-12-16T01:15:00.000Z"}}), ann.accessToken)
            .status,
        200);
    ASSERT_EQ(
        http.post(base + "/skip-instance", toJson({{"scheduledDate", "2026-12-17T01:15:00.000Z"}}), ann.accessToken)
            .status,
        200);
    ASSERT_EQ(
        http.post(base + "/skip-instance", toJson({{"scheduledDate", "2026-12-17T01:15:00.000Z"}}), ann.accessToken)
            .status,
        200);

    const auto records = history(id);
    // Four accepted posts leave two records, one for each scheduled date. The ASSERT also guards
    // the indexing below.
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].at("scheduledDate"), "2026-12-16T01:15:00.000Z");
    EXPECT_TRUE(records[0].at("completedAt").is_string());
    EXPECT_EQ(records[0].at("skipped"), false);
    EXPECT_EQ(records[1].at("skipped"), true);
    // A skipped day keeps the completedAt key with a null value. at() would throw if the key were
    // absent.
    EXPECT_TRUE(records[1].at("completedAt").is_null());
}

TEST_F(TaskDetailTest, InstanceErrors)
{
    const auto id = recurring();
    const auto plain = createTask({{"title", "普通任务"}});
    struct Case {
        std::string target;
        json::object body;
        int status;
    };
    // The first three bodies fail on the date itself: missing, unparsable, and a number instead of
    // a string. The last two carry a good date, so the refusal must come from the task: one does
    // not repeat (400), the other does not exist (404).
    const std::vector<Case> cases = {
        {"/api/v1/tasks/" + id + "/complete-instance", {}, 400},
        {"/api/v1/tasks/" + id + "/complete-instance", {{"scheduledDate", "soon"}}, 400},
        {"/api/v1/tasks/" + id + "/skip-instance", {{"scheduledDate", 5}}, 400},
        {"/api/v1/tasks/" + plain + "/complete-instance", {{"scheduledDate", "2026-12-16T01:00:00Z"}}, 400},
        {"/api/v1/tasks/nope/complete-instance", {{"scheduledDate", "2026-12-16T01:00:00Z"}}, 404},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(http.post(c.target, toJson(c.body), ann.accessToken).status, c.status) << c.target << toJson(c.body);
    }
    // Looks at the repeating task, the target of the first three cases, to see that no refused
    // date was recorded.
    EXPECT_TRUE(history(id).empty());
}

TEST_F(TaskDetailTest, RemindersCreateListDelete)
{
    const auto id = createTask({{"title", "带提醒"}, {"startDate", "2026-12-15T12:00:00.000Z"}});
    const std::string base = "/api/v1/tasks/" + id + "/reminders";
    const auto created = http.post(base, toJson({{"type", "before_start"}, {"offsetMinutes", 15}}), ann.accessToken);
    ASSERT_EQ(created.status, 200) << created.message();
    EXPECT_EQ(created.data().at("channel"), "in_app");
    EXPECT_EQ(created.data().at("isActive"), true);
    EXPECT_TRUE(created.data().at("triggeredAt").is_null());

    // Each body has one thing wrong: a refused type beside a good offset, a negative offset, no
    // offset, and no type.
    for (const auto &bad : std::vector<json::object> {{{"type", "after_due"}, {"offsetMinutes", 5}},
             {{"type", "at_start"}, {"offsetMinutes", -1}}, {{"type", "at_start"}}, {{"offsetMinutes", 5}}}) {
        EXPECT_EQ(http.post(base, toJson(bad), ann.accessToken).status, 400) << toJson(bad);
    }
    // Only the reminder created above may be there, so the four refused bodies stored nothing.
    ASSERT_EQ(http.get(base, ann.accessToken).data().as_array().size(), 1U);
    const std::string reminderId(created.data().at("id").as_string());
    const auto removed = http.del(base + "/" + reminderId, ann.accessToken);
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.data().at("count"), 1);
    // The same path answered 200 a moment ago. Deleting twice is an error here, unlike completing
    // or skipping a day twice.
    EXPECT_EQ(http.del(base + "/" + reminderId, ann.accessToken).status, 404);
}

TEST_F(TaskDetailTest, DependenciesRefuseSelfCyclesAndOtherUsersTasks)
{
    const auto a = createTask({{"title", "A"}});
    const auto b = createTask({{"title", "B"}});
    const auto c = createTask({{"title", "C"}});
    // Reads as "from depends on to": the dependent task is in the path and the one it waits for is
    // in the body.
    const auto dep = [&](const std::string &from, const std::string &to) {
        return http.post("/api/v1/tasks/" + from + "/dependencies", toJson({{"dependsOnId", to}}), ann.accessToken);
    };
    const auto ab = dep(a, b);
    ASSERT_EQ(ab.status, 200) << ab.message();
    // Together with the first link this makes the chain a to b to c. The request from c to a below
    // would close it into a loop through two stored links, so comparing only direct pairs would
    // not catch it.
    ASSERT_EQ(dep(b, c).status, 200);
    EXPECT_EQ(dep(a, a).message(), "任务不能依赖自己");
    EXPECT_EQ(dep(c, a).message(), "不能添加循环依赖");

    const auto bob = server.guest("bob-device");
    const auto bobTask = http.post("/api/v1/tasks", toJson({{"title", "Bob"}}), bob.accessToken);
    const std::string bobId(bobTask.data().at("id").as_string());
    // The task in the path is Ann's own. The 404 is about the task named in the body, which
    // belongs to Bob.
    EXPECT_EQ(dep(a, bobId).status, 404);

    const auto listed = http.get("/api/v1/tasks/" + a + "/dependencies", ann.accessToken).data().as_array();
    // One entry shows that the refused requests from a stored nothing, and that c, which a reaches
    // only through b, is not listed.
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].at("dependsOnId"), json::value(b));
    EXPECT_EQ(listed[0].at("dependsOn").at("title"), "B");
    EXPECT_EQ(listed[0].at("dependsOn").at("taskState"), "todo");

    // A link has its own id, and the delete path takes that id rather than the id of the task
    // depended on.
    const std::string depId(listed[0].at("id").as_string());
    EXPECT_EQ(http.del("/api/v1/tasks/" + a + "/dependencies/" + depId, ann.accessToken).status, 200);
    EXPECT_TRUE(http.get("/api/v1/tasks/" + a + "/dependencies", ann.accessToken).data().as_array().empty());
    // With the link from a to b gone, b to c and c to a form the open chain b to c to a.
    EXPECT_EQ(dep(c, a).status, 200); // no longer a cycle
}

} // namespace
} // namespace corvane::test
