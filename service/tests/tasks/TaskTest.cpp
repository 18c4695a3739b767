/*
 * Covers the main task endpoints over HTTP: create, read one, list, update and delete, with the
 * defaults, ordering and ownership rules that go with them. Most tests write through one request
 * and read back through the list, so what is checked is the stored task and not just the answer to
 * the write. Expected times come from the fixture's clock, which these tests never move. Other
 * guests stand in for a second user, or for a second session of the same one.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class TaskTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");

    // Leaves the status unchecked so that tests can look at refusals; createId is the variant that
    // expects success. An empty token stands for Ann.
    Reply create(const json::object &body, const std::string &token = "")
    {
        return http.post("/api/v1/tasks", toJson(body), token.empty() ? ann.accessToken : token);
    }
    std::string createId(const json::object &body)
    {
        const auto reply = create(body);
        EXPECT_EQ(reply.status, 200) << reply.message();
        return std::string(reply.data().at("id").as_string());
    }
    json::array list(const std::string &token = "")
    {
        return http.get("/api/v1/tasks?limit=500", token.empty() ? ann.accessToken : token).data().as_array();
    }
};

TEST_F(TaskTest, CreateAnswersTheWholeRecordWithDefaults)
{
    const auto reply = create({{"title", "明天开会"}, {"startDate", "2026-12-16T15:00:00+08:00"}});
    ASSERT_EQ(reply.status, 200) << reply.message();
    const auto &task = reply.data().as_object();
    EXPECT_EQ(task.at("title"), "明天开会");
    // Times come back in UTC with milliseconds: 15:00 at +08:00 is 07:00Z.
    EXPECT_EQ(task.at("startDate"), "2026-12-16T07:00:00.000Z");
    EXPECT_EQ(task.at("importance"), "medium");
    EXPECT_EQ(task.at("taskState"), "todo");
    EXPECT_EQ(task.at("allDay"), false);
    EXPECT_EQ(task.at("progress"), 0);
    EXPECT_EQ(task.at("tags"), json::array());
    EXPECT_EQ(task.at("userId"), json::value(ann.userId));
    // The fields must be present and null, not left out, since at() throws on a missing key.
    for (const char *field :
        {"description", "dueDate", "recurrenceRule", "checklist", "listId", "completedAt", "deletedAt"}) {
        EXPECT_TRUE(task.at(field).is_null()) << field;
    }
    EXPECT_TRUE(task.at("createdAt").is_string());
}

TEST_F(TaskTest, StructuredFieldsRoundTrip)
{
    const json::object body = {
        {"title", "每周例会"},
        {"startDate", "2026-12-16T06:00:00.000Z"},
        {"dueDate", "2026-12-16T07:00:00.000Z"},
        {"recurrenceRule",
            {{"freq", "weekly"}, {"interval", 1}, {"byweekday", {0, 2}}, {"until", "2027-06-01T00:00:00Z"}}},
        {"checklist", {{{"id", "c1"}, {"text", "准备材料"}, {"checked", false}, {"order", 0}}}},
        {"tags", {"工作", "会议"}},
        {"countdownEnabled", true},
        {"countdownType", "start"},
        {"duration", 60},
        {"order", 3.5},
    };
    // The body is compared with the list answer rather than the creation reply, so the values have
    // been through storage.
    const auto id = createId(body);
    const auto tasks = list();
    ASSERT_EQ(tasks.size(), 1U);
    const auto &task = tasks[0].as_object();
    EXPECT_EQ(task.at("id"), json::value(id));
    EXPECT_EQ(task.at("recurrenceRule").at("byweekday"), json::array({0, 2}));
    // Sent without milliseconds and returned with them, so a round trip keeps the moment but not
    // the exact text.
    EXPECT_EQ(task.at("recurrenceRule").at("until"), "2027-06-01T00:00:00.000Z");
    EXPECT_EQ(task.at("checklist").at(0).at("text"), "准备材料");
    EXPECT_EQ(task.at("tags"), json::array({"工作", "会议"}));
    // Order may be a fraction, which leaves room to place a task between two neighbours.
    EXPECT_EQ(task.at("order"), 3.5);
    EXPECT_EQ(task.at("duration"), 60);
}

TEST_F(TaskTest, ListIsSortedByOrderAndNewTasksGoLast)
{
    createId({{"title", "b"}, {"order", 5}});
    createId({{"title", "a"}, {"order", 1}});
    // Sent without an order, so the server has to choose one.
    createId({{"title", "c"}});
    const auto tasks = list();
    ASSERT_EQ(tasks.size(), 3U);
    EXPECT_EQ(tasks[0].at("title"), "a");
    EXPECT_EQ(tasks[1].at("title"), "b");
    EXPECT_EQ(tasks[2].at("title"), "c");
    // One above the highest order so far, 5. Counting the existing tasks would have given 2 and
    // put c between a and b.
    EXPECT_EQ(tasks[2].at("order"), 6);
    EXPECT_EQ(http.get("/api/v1/tasks?limit=2", ann.accessToken).data().as_array().size(), 2U);
}

TEST_F(TaskTest, UpdateChangesOnlyTheGivenFieldsAndKeepsCompletionInStep)
{
    const auto id = createId({{"title", "写报告"}, {"importance", "low"}});
    // Only the state is sent. The completion time must follow from it, and the importance must
    // stay low.
    const auto done = http.patch("/api/v1/tasks/" + id, toJson({{"taskState", "done"}}), ann.accessToken);
    ASSERT_EQ(done.status, 200) << done.message();
    auto task = list()[0];
    EXPECT_EQ(task.at("taskState"), "done");
    // The server's own time, as the request gave none.
    EXPECT_EQ(task.at("completedAt"), "2026-12-15T10:00:00.000Z");
    EXPECT_EQ(task.at("importance"), "low");

    http.patch("/api/v1/tasks/" + id, toJson({{"taskState", "todo"}}), ann.accessToken);
    // Reopening the task clears the completion time, so a task that is not done does not keep one.
    EXPECT_TRUE(list()[0].at("completedAt").is_null());

    const auto explicitTime = http.patch("/api/v1/tasks/" + id,
        toJson({{"taskState", "done"}, {"completedAt", "2026-12-01T08:00:00.000Z"}}), ann.accessToken);
    ASSERT_EQ(explicitTime.status, 200);
    // A completion time sent together with the state wins over the clock, which still stands at 15
    // December.
    EXPECT_EQ(list()[0].at("completedAt"), "2026-12-01T08:00:00.000Z");
}

TEST_F(TaskTest, UpdateIgnoresReadOnlyFieldsOfAWholeRecord)
{
    const auto id = createId({{"title", "原标题"}});
    // A copy of the whole record, as a client would send it back after editing one field. The
    // owner and creation time are altered too; the update must succeed and ignore both.
    auto record = list()[0].as_object();
    record["title"] = "新标题";
    record["userId"] = "someone-else";
    record["createdAt"] = "2000-01-01T00:00:00.000Z";
    ASSERT_EQ(http.patch("/api/v1/tasks/" + id, toJson(record), ann.accessToken).status, 200);
    const auto task = list()[0];
    EXPECT_EQ(task.at("title"), "新标题");
    EXPECT_EQ(task.at("userId"), json::value(ann.userId));
    EXPECT_NE(task.at("createdAt"), "2000-01-01T00:00:00.000Z");
}

TEST_F(TaskTest, OneTaskIsAnsweredWholeUntilItIsTrashed)
{
    const auto id = createId({{"title", "单个任务"}, {"importance", "high"}});
    const auto reply = http.get("/api/v1/tasks/" + id, ann.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.message();
    EXPECT_EQ(reply.data().at("title"), "单个任务");
    EXPECT_EQ(reply.data().at("importance"), "high");
    ASSERT_EQ(http.send("DELETE", "/api/v1/tasks/" + id, "", ann.accessToken, {}).status, 200);
    // A trashed task answers like an id that never existed.
    EXPECT_EQ(http.get("/api/v1/tasks/" + id, ann.accessToken).status, 404);
    EXPECT_EQ(http.get("/api/v1/tasks/no-such-task", ann.accessToken).status, 404);
}

TEST_F(TaskTest, UsersCannotSeeOrTouchEachOthersTasks)
{
    const auto bob = server.guest("bob-device");
    const auto id = createId({{"title", "Ann 的任务"}});
    EXPECT_TRUE(list(bob.accessToken).empty());
    // Bob gets 404 for each, the same answer as for an unknown id. The permanent delete shows that
    // ownership is checked first: the owner of a live task would get 400 there.
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {"GET", "/api/v1/tasks/" + id},
        {"PATCH", "/api/v1/tasks/" + id},
        {"DELETE", "/api/v1/tasks/" + id},
        {"POST", "/api/v1/tasks/" + id + "/restore"},
        {"DELETE", "/api/v1/tasks/" + id + "/permanent"},
        {"GET", "/api/v1/tasks/" + id + "/history"},
        {"GET", "/api/v1/tasks/" + id + "/reminders"},
        {"GET", "/api/v1/tasks/" + id + "/dependencies"},
    };
    for (const auto &[method, target] : attempts) {
        // PATCH is given a valid body, so its 404 cannot be a complaint about the content.
        const auto reply
            = http.send(method, target, method == "PATCH" ? toJson({{"title", "hacked"}}) : "", bob.accessToken, {});
        EXPECT_EQ(reply.status, 404) << method << ' ' << target;
    }
    // Here Ann's id is a value in the body and not the target, hence 400.
    EXPECT_EQ(create({{"title", "x"}, {"parentId", id}}, bob.accessToken).status, 400);
    EXPECT_EQ(list()[0].at("title"), "Ann 的任务");
    // Neither of Bob's DELETE attempts moved the task to the trash.
    EXPECT_TRUE(list()[0].at("deletedAt").is_null());
}

TEST_F(TaskTest, ListAnswerFollowsEveryWriteOfTheUserWhateverTheSession)
{
    // The list answer is kept between writes; a write from another device must still show.
    const auto otherDevice = server.guest("ann-device");
    createId({{"title", "一"}});
    EXPECT_EQ(list().size(), 1U);
    // Asked twice with no write in between, so the second answer may come from the kept one and
    // must be the same.
    EXPECT_EQ(list().size(), 1U);
    const auto created = create({{"title", "二"}}, otherDevice.accessToken);
    ASSERT_EQ(created.status, 200);
    EXPECT_EQ(list().size(), 2U);
    const std::string id(created.data().at("id").as_string());
    http.patch("/api/v1/tasks/" + id, toJson({{"title", "二改"}}), otherDevice.accessToken);
    // The second task was created without an order and so stands last, at index 1.
    EXPECT_EQ(list()[1].at("title"), "二改");
    http.del("/api/v1/tasks/" + id, otherDevice.accessToken);
    EXPECT_EQ(list().size(), 1U);
    // A kept answer belongs to one user; Bob must not be handed Ann's.
    EXPECT_TRUE(list(server.guest("bob-device").accessToken).empty());
}

TEST_F(TaskTest, SubtasksNeedAnOwnParentAndNoCycle)
{
    const auto parent = createId({{"title", "父任务"}});
    const auto child = createId({{"title", "子任务"}, {"parentId", parent}});
    // The child already points to the parent. Pointing the parent back at the child would close a
    // loop of two.
    const auto cycle = http.patch("/api/v1/tasks/" + parent, toJson({{"parentId", child}}), ann.accessToken);
    EXPECT_EQ(cycle.status, 400);
    EXPECT_EQ(cycle.message(), "不能将任务设为自己的子任务");
    // A task as its own parent is the shortest loop and is refused as well.
    EXPECT_EQ(http.patch("/api/v1/tasks/" + parent, toJson({{"parentId", parent}}), ann.accessToken).status, 400);
    EXPECT_EQ(create({{"title", "孤儿"}, {"parentId", "no-such-task"}}).message(), "父任务不存在");
}

} // namespace
} // namespace corvane::test
