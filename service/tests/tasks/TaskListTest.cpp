/*
 * Exercises task lists over HTTP: creating, listing and deleting them, and what happens to tasks
 * that refer to a list. A list belongs to one user, so a second guest tries to see, delete and use
 * Ann's. Deleting a list must keep its tasks and only clear their reference to it.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class TaskListTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");
};

TEST_F(TaskListTest, CreateListDeleteAndTasksLoseTheirList)
{
    const auto created
        = http.post("/api/v1/task-lists", toJson({{"name", "工作"}, {"color", "#EF4444"}}), ann.accessToken);
    ASSERT_EQ(created.status, 200) << created.message();
    const std::string listId(created.data().at("id").as_string());
    // No order was sent, so the server numbers the lists itself, 0 for the first and 1 for the
    // second.
    EXPECT_EQ(created.data().at("order"), 0);
    const auto second = http.post("/api/v1/task-lists", toJson({{"name", "生活"}}), ann.accessToken);
    // The request named no colour, so this is the default.
    EXPECT_EQ(second.data().at("color"), "#3B82F6");
    EXPECT_EQ(second.data().at("order"), 1);

    const auto task = http.post("/api/v1/tasks", toJson({{"title", "t"}, {"listId", listId}}), ann.accessToken);
    ASSERT_EQ(task.status, 200);
    ASSERT_EQ(http.get("/api/v1/task-lists", ann.accessToken).data().as_array().size(), 2U);

    const auto bob = server.guest("bob-device");
    EXPECT_TRUE(http.get("/api/v1/task-lists", bob.accessToken).data().as_array().empty());
    EXPECT_EQ(http.del("/api/v1/task-lists/" + listId, bob.accessToken).status, 404);
    // For Bob, Ann's list gives 404 in the path but 400 here, where it is a bad value in the body.
    EXPECT_EQ(http.post("/api/v1/tasks", toJson({{"title", "t"}, {"listId", listId}}), bob.accessToken).status, 400);

    ASSERT_EQ(http.del("/api/v1/task-lists/" + listId, ann.accessToken).status, 200);
    const auto tasks = http.get("/api/v1/tasks", ann.accessToken).data().as_array();
    // The task outlives its list.
    ASSERT_EQ(tasks.size(), 1U);
    EXPECT_TRUE(tasks[0].at("listId").is_null());
}

TEST_F(TaskListTest, RejectsBadNamesAndColours)
{
    // The name cases are missing, empty, blank, 51 characters long and not a string. Both colour
    // cases carry a valid name, so only the colour can cause the refusal; the second has the right
    // length but ends in G, which is no hex digit.
    const std::vector<json::object> bodies = {{}, {{"name", ""}}, {{"name", "  "}}, {{"name", std::string(51, 'n')}},
        {{"name", "n"}, {"color", "red"}}, {{"name", "n"}, {"color", "#12345G"}}, {{"name", 3}}};
    for (const auto &body : bodies) {
        EXPECT_EQ(http.post("/api/v1/task-lists", toJson(body), ann.accessToken).status, 400) << toJson(body);
    }
    EXPECT_TRUE(http.get("/api/v1/task-lists", ann.accessToken).data().as_array().empty());
}

} // namespace
} // namespace corvane::test
