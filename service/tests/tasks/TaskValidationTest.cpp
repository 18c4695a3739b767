/*
 * Sends malformed bodies, query values and ids to the task endpoints and expects each to be
 * refused with a message that names the problem. After the refused bodies it reads the tasks back,
 * since a refusal must not leave a partial write behind. One test goes the other way and holds
 * open a form of repeating task that has to stay accepted.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// Filled by position in the table below, so the order of the two members matters.
struct BadBody {
    json::object body;
    std::string mustMention; // the message names the problem
};

class TaskValidationTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");
};

TEST_F(TaskValidationTest, RejectsEachBadFieldWithoutWritingAnything)
{
    // From the importance case on, every body has a valid title, so the one added field must be
    // the cause. Several values sit just past a limit: 201 characters of title, weekday 7,
    // progress 101, 20001 characters of description. 30 February has the right shape but is no
    // real date. An allDay of null is refused too, so null does not count as leaving the field
    // out.
    const std::vector<BadBody> cases = {
        {{}, "title"},
        {{{"title", ""}}, "标题"},
        {{{"title", "   "}}, "标题"},
        {{{"title", std::string(201, 'x')}}, "200"},
        {{{"title", 42}}, "title"},
        {{{"title", "t"}, {"importance", "urgent"}}, "importance"},
        {{{"title", "t"}, {"taskState", "DONE"}}, "taskState"},
        {{{"title", "t"}, {"startDate", "tomorrow"}}, "startDate"},
        {{{"title", "t"}, {"dueDate", "2026-02-30T00:00:00Z"}}, "dueDate"},
        {{{"title", "t"}, {"duration", -5}}, "duration"},
        {{{"title", "t"}, {"duration", 1.5}}, "duration"},
        {{{"title", "t"}, {"allDay", "yes"}}, "allDay"},
        {{{"title", "t"}, {"allDay", nullptr}}, "allDay"},
        {{{"title", "t"}, {"recurrenceRule", {{"freq", "hourly"}}}}, "recurrenceRule.freq"},
        {{{"title", "t"}, {"recurrenceRule", {{"freq", "weekly"}, {"byweekday", {7}}}}}, "recurrenceRule.byweekday"},
        {{{"title", "t"}, {"recurrenceRule", {{"freq", "daily"}, {"interval", -1}}}}, "recurrenceRule.interval"},
        {{{"title", "t"}, {"recurrenceRule", {{"freq", "daily"}, {"until", "never"}}}}, "recurrenceRule.until"},
        {{{"title", "t"}, {"recurrenceRule", "daily"}}, "recurrenceRule"},
        {{{"title", "t"}, {"checklist", {{{"checked", true}}}}}, "checklist"},
        {{{"title", "t"}, {"tags", {1, 2}}}, "tags"},
        {{{"title", "t"}, {"order", "first"}}, "order"},
        {{{"title", "t"}, {"progress", 101}}, "progress"},
        {{{"title", "t"}, {"listId", "no-such-list"}}, "清单"},
        {{{"title", "t"}, {"description", std::string(20001, 'd')}}, "description"},
    };
    for (const auto &c : cases) {
        const auto reply = http.post("/api/v1/tasks", toJson(c.body), ann.accessToken);
        // Cut to 200 characters because the description case alone would print more than 20000.
        EXPECT_EQ(reply.status, 400) << toJson(c.body).substr(0, 200);
        EXPECT_EQ(reply.code(), 400);
        // Looks for a fragment, so the wording may change as long as the field or limit is still
        // named.
        EXPECT_NE(reply.message().find(c.mustMention), std::string::npos)
            << reply.message() << " for " << toJson(c.body).substr(0, 200);
    }
    // Covers all cases at once: had any of them stored a task, the list would not be empty.
    EXPECT_TRUE(http.get("/api/v1/tasks", ann.accessToken).data().as_array().empty());
}

TEST_F(TaskValidationTest, ARejectedUpdateChangesNothing)
{
    const auto created
        = http.post("/api/v1/tasks", toJson({{"title", "保持原样"}, {"importance", "high"}}), ann.accessToken);
    const std::string id(created.data().at("id").as_string());
    // The title is valid and the importance is not. The update must be all or nothing, so the good
    // half may not be applied either.
    const auto reply
        = http.patch("/api/v1/tasks/" + id, toJson({{"title", "已改"}, {"importance", "critical"}}), ann.accessToken);
    EXPECT_EQ(reply.status, 400);
    const auto task = http.get("/api/v1/tasks", ann.accessToken).data().at(0);
    EXPECT_EQ(task.at("title"), "保持原样");
    EXPECT_EQ(task.at("importance"), "high");
}

TEST_F(TaskValidationTest, RecurrenceWithOnlyAStartIsAccepted)
{
    // The quick-create bar sends a repeating task with a start and no due time.
    const auto reply = http.post("/api/v1/tasks",
        toJson({{"title", "锻炼"}, {"startDate", "2026-12-16T07:00:00.000Z"},
            {"recurrenceRule", {{"freq", "daily"}, {"interval", 1}}}}),
        ann.accessToken);
    EXPECT_EQ(reply.status, 200) << reply.message();
}

TEST_F(TaskValidationTest, BadQueryAndPathValues)
{
    // Zero, text, a number far too large and negative values. The tests elsewhere read with a
    // limit of 500, which is accepted.
    for (const char *target : {"/api/v1/tasks?limit=0", "/api/v1/tasks?limit=abc", "/api/v1/tasks?limit=100000",
             "/api/v1/tasks?offset=-1", "/api/v1/tasks/trash?limit=-5"}) {
        const auto reply = http.get(target, ann.accessToken);
        EXPECT_EQ(reply.status, 400) << target;
        EXPECT_NE(reply.message().find("查询参数"), std::string::npos) << target;
    }
    // Decodes to abc' OR 1=1. An id with such characters is refused as malformed with 400, before
    // the question of whether the task exists.
    const auto badId = http.patch("/api/v1/tasks/abc'%20OR%201=1", toJson({{"title", "x"}}), ann.accessToken);
    EXPECT_EQ(badId.status, 400);
    // %23 is an encoded '#'; written plainly it would start a URL fragment and cut the id short.
    // The id abc#1 is refused like the one above.
    const auto virtualId = http.patch("/api/v1/tasks/abc%231", toJson({{"title", "x"}}), ann.accessToken);
    EXPECT_EQ(virtualId.status, 400);
    // A well-formed id that matches nothing gets the message for a missing task instead.
    EXPECT_EQ(
        http.patch("/api/v1/tasks/unknown-id", toJson({{"title", "x"}}), ann.accessToken).message(), "任务不存在");
}

} // namespace
} // namespace corvane::test
