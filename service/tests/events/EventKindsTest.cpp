/*
 * Drives the HTTP API as one account and checks the server-sent events that its changes cause. A
 * table of cases holds functions that make changes and return the events expected from them; one
 * test runs the table in order over a single open stream and compares kind, version, time and ids.
 * The cases share the account, the stream and the server's data, so their order matters. A second
 * test opens a stream for another account and checks that it hears of its own changes only.
 */
#include "support/TestServer.h"

#include <algorithm>
#include <functional>

#include "domain/accounts/Sessions.h"
#include "domain/kernel/Time.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// What one event must say: its kind, the ids it names (task or list ids), and anything else.
struct Expected {
    // Compared with the event's name on the stream. It also decides whether ids is looked at: only
    // "tasks" and "lists" events have their ids compared.
    std::string kind;
    // May be in any order, because the test sorts them before comparing. Left empty for the other
    // kinds, where it is not read.
    std::vector<std::string> ids;
    // Null when there is nothing more to check. It runs after the case's function has returned, so
    // it must capture what it needs by value.
    std::function<void(const json::object &data)> check;
};

// The base class is built before this fixture's members, so the server is already there when ann
// signs in.
class EventKindsTest : public ServiceTest {
protected:
    Login ann = server.emailUser("ann@example.com");

    // The status check does not stop the test, so a refused request goes on to the lookup of "id"
    // and fails there as well. The reply's message is printed with the first failure.
    std::string created(const Reply &reply)
    {
        EXPECT_EQ(reply.status, 200) << reply.message();
        return std::string(reply.data().at("id").as_string());
    }
    std::string createTask(json::object body)
    {
        return created(http.post("/api/v1/tasks", toJson(body), ann.accessToken));
    }
    std::string createList(const std::string &name)
    {
        return created(http.post("/api/v1/task-lists", toJson({{"name", name}}), ann.accessToken));
    }
    void expectOk(const Reply &reply) { EXPECT_EQ(reply.status, 200) << reply.message(); }
    // Runs the reminder pass at a moment the test chooses, so a due reminder fires between two
    // known steps of a case.
    void runScheduler()
    {
        server.service().runOnLoop([&](Env &) { server.service().runReminders(); });
    }

    // A case may build on what earlier ones left behind: the one that reads and deletes
    // notifications needs the notification made by the reminder case just before it.
    struct Case {
        const char *name;
        // Makes the change; answers the events it must cause, in order.
        std::function<std::vector<Expected>(EventKindsTest &)> act;
    };
    static std::vector<Case> cases();
};

// Keeps the order in which the event lists the ids, so that the comparison can check that order
// too. A missing member makes at() throw, which fails the test.
std::vector<std::string> idsOf(const json::object &data, const char *member)
{
    std::vector<std::string> ids;
    for (const auto &id : data.at(member).as_array()) {
        ids.emplace_back(id.as_string());
    }
    return ids;
}

// Takes its argument by value, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Shorthand for the commonest expectation: one "tasks" event with these ids and no further check.
Expected tasks(std::vector<std::string> ids)
{
    return {"tasks", std::move(ids), nullptr};
}

std::vector<EventKindsTest::Case> EventKindsTest::cases()
{
    return {
        {"a task created, changed, trashed and restored",
            [](EventKindsTest &t) {
                const auto id = t.createTask({{"title", "写周报"}});
                t.expectOk(t.http.patch("/api/v1/tasks/" + id, toJson({{"title", "写月报"}}), t.ann.accessToken));
                t.expectOk(t.http.del("/api/v1/tasks/" + id, t.ann.accessToken));
                t.expectOk(t.http.post("/api/v1/tasks/" + id + "/restore", "", t.ann.accessToken));
                // One event for each of the four writes, the move to the trash and the restore
                // included.
                return std::vector<Expected> {tasks({id}), tasks({id}), tasks({id}), tasks({id})};
            }},
        {"a parent purged changes its subtask and its dependant too",
            [](EventKindsTest &t) {
                const auto parent = t.createTask({{"title", "装修"}});
                const auto child = t.createTask({{"title", "选瓷砖"}, {"parentId", parent}});
                const auto later = t.createTask({{"title", "入住"}});
                t.expectOk(t.http.post(
                    "/api/v1/tasks/" + later + "/dependencies", toJson({{"dependsOnId", parent}}), t.ann.accessToken));
                t.expectOk(t.http.del("/api/v1/tasks/" + parent, t.ann.accessToken));
                t.expectOk(t.http.del("/api/v1/tasks/" + parent + "/permanent", t.ann.accessToken));
                // Creating the subtask names only the subtask, and adding the dependency names
                // only the task that depends. Trashing the parent names the parent alone; purging
                // it gives a single event with all three ids, since the subtask and the dependant
                // change with it.
                return std::vector<Expected> {tasks({parent}), tasks({child}), tasks({later}), tasks({later}),
                    tasks({parent}), tasks({parent, child, later})};
            }},
        {"an occurrence completed, a reminder and a dependency added and removed",
            [](EventKindsTest &t) {
                const auto id = t.createTask({{"title", "每日站会"}, {"startDate", "2026-12-16T01:00:00.000Z"},
                    {"recurrenceRule", {{"freq", "daily"}, {"interval", 1}}}});
                const auto other = t.createTask({{"title", "周会"}});
                const std::string base = "/api/v1/tasks/" + id;
                t.expectOk(t.http.post(base + "/complete-instance",
                    toJson({{"scheduledDate", "2026-12-16T01:00:00.000Z"}}), t.ann.accessToken));
                const auto reminder = t.created(t.http.post(
                    base + "/reminders", toJson({{"type", "at_start"}, {"offsetMinutes", 0}}), t.ann.accessToken));
                t.expectOk(t.http.del(base + "/reminders/" + reminder, t.ann.accessToken));
                const auto link = t.created(
                    t.http.post(base + "/dependencies", toJson({{"dependsOnId", other}}), t.ann.accessToken));
                t.expectOk(t.http.del(base + "/dependencies/" + link, t.ann.accessToken));
                // The first two events are the creations. The five that follow are the completed
                // occurrence, the reminder added and removed, and the dependency added and
                // removed; they all name the recurring task, and the task it depends on is not
                // announced again.
                return std::vector<Expected> {
                    tasks({id}), tasks({other}), tasks({id}), tasks({id}), tasks({id}), tasks({id}), tasks({id})};
            }},
        {"a list created, and one deleted with a task in it",
            [](EventKindsTest &t) {
                const auto kept = t.createList("工作");
                const auto gone = t.createList("杂事");
                const auto task = t.createTask({{"title", "买菜"}, {"listId", gone}});
                t.expectOk(t.http.del("/api/v1/task-lists/" + gone, t.ann.accessToken));
                // Deleting the list gives two events in a fixed order: first the list, then the
                // task that was in it.
                return std::vector<Expected> {{"lists", {kept}, nullptr}, {"lists", {gone}, nullptr}, tasks({task}),
                    {"lists", {gone}, nullptr}, tasks({task})};
            }},
        {"a reminder firing is a new notification, as the list shows it",
            [](EventKindsTest &t) {
                // The clock stands at 10:00Z: the reminder is due at once.
                const auto id = t.createTask({{"title", "开会"}, {"startDate", "2026-12-15T10:05:00.000Z"}});
                // Ten minutes before 10:05Z is 09:55Z, already past at 10:00Z, so the next
                // scheduler pass fires it.
                t.created(t.http.post("/api/v1/tasks/" + id + "/reminders",
                    toJson({{"type", "before_start"}, {"offsetMinutes", 10}}), t.ann.accessToken));
                t.runScheduler();
                const auto listed
                    = t.http.get("/api/v1/notifications?limit=20&offset=0", t.ann.accessToken).data().as_object();
                // A copy, because the reply it comes from is gone by the time the check runs. The
                // event must carry the same JSON as the notification list.
                const json::value first = listed.at("notifications").at(0);
                return std::vector<Expected> {
                    tasks({id}), tasks({id}), {"notification", {}, [first](const json::object &data) {
                                                   EXPECT_EQ(data.at("notification"), first);
                                                   EXPECT_EQ(first.at("title"), "开会");
                                               }}};
            }},
        {"notifications read and deleted change the counts",
            [](EventKindsTest &t) {
                // The unread notification is the one fired in the case before.
                t.expectOk(t.http.post("/api/v1/notifications/read", "{}", t.ann.accessToken));
                // Nothing unread is left: nothing changes, nothing is announced.
                t.expectOk(t.http.post("/api/v1/notifications/read", "{}", t.ann.accessToken));
                t.expectOk(t.http.del("/api/v1/notifications", t.ann.accessToken));
                // Three requests but two events: the first read and the deletion.
                return std::vector<Expected> {{"notifications", {}, nullptr}, {"notifications", {}, nullptr}};
            }},
        {"another session of the account revoked",
            [](EventKindsTest &t) {
                std::string otherSession;
                // Made directly in the service, because the case needs a second session of the
                // same account that is not the caller's. Only its later revocation is expected on
                // the stream.
                t.server.service().runOnLoop(
                    [&](Env &env) { otherSession = sessions::create(env, t.ann.userId, "phone", "手机").sessionId; });
                t.expectOk(t.http.del("/api/v1/auth/sessions/" + otherSession, t.ann.accessToken));
                return std::vector<Expected> {{"session", {}, [otherSession](const json::object &data) {
                                                   EXPECT_EQ(data.at("sessionId"), json::value(otherSession));
                                                   EXPECT_EQ(data.at("ended"), true);
                                               }}};
            }},
        {"refused and replayed writes announce nothing new",
            [](EventKindsTest &t) {
                EXPECT_EQ(
                    t.http.patch("/api/v1/tasks/no-such-task", toJson({{"title", "x"}}), t.ann.accessToken).status,
                    404);
                EXPECT_EQ(t.http.post("/api/v1/tasks", toJson({{"title", ""}}), t.ann.accessToken).status, 400);
                // Both calls send the same key and body. The second still answers 200 with an id,
                // but must not cause a second event.
                const auto once = [&t] {
                    return t.http.post("/api/v1/tasks", toJson({{"title", "只一次"}}), t.ann.accessToken,
                        {{"Idempotency-Key", "create-once"}});
                };
                const auto id = t.created(once());
                t.created(once());
                return std::vector<Expected> {tasks({id})};
            }},
    };
}

// The stream is opened before the first case, so no change can be missed. Expected events are
// matched one by one, so an extra event in the middle shows up as a mismatch at the next
// expectation.
TEST_F(EventKindsTest, EachKindOfChangeReachesTheAccountsStreamInOrder)
{
    EventStream stream(server.port(), ann.accessToken);
    ASSERT_EQ(stream.status, 200) << stream.body;
    const auto opening = stream.untilReady();
    ASSERT_FALSE(opening.empty());
    // The opening ends with the ready event, whose version is the baseline that the first change
    // must exceed.
    std::int64_t last = opening.back().json().at("version").as_int64();

    for (const auto &c : cases()) {
        SCOPED_TRACE(c.name);
        // The case makes all its changes before the first event is read; the events wait in the
        // stream in the order they were sent.
        for (const auto &expected : c.act(*this)) {
            const auto block = stream.next();
            // Stops the test here, because the lines below dereference the block.
            ASSERT_TRUE(block) << "no " << expected.kind << " event";
            EXPECT_EQ(block->event, expected.kind);
            const auto data = block->json().as_object();
            // The id is the version, and versions only grow.
            const std::int64_t version = data.at("version").as_int64();
            EXPECT_EQ(block->id, std::to_string(version));
            EXPECT_GT(version, last);
            last = version;
            // No case moves the server's clock, so the event's time must equal the clock's present
            // reading.
            EXPECT_EQ(timeutil::parseIso(data.at("at").as_string()), server.clock.nowMs());
            if (expected.kind == "tasks" || expected.kind == "lists") {
                // Only the expected ids are sorted, so the event itself must list its ids in
                // ascending order.
                EXPECT_EQ(idsOf(data, expected.kind == "tasks" ? "taskIds" : "listIds"), sorted(expected.ids));
            }
            if (expected.check) {
                expected.check(data);
            }
        }
    }
    // Catches a surplus event after the last case, which no later expectation would reveal.
    EXPECT_FALSE(stream.next(300ms)) << "an event no change called for";
}

TEST_F(EventKindsTest, AnotherAccountsChangesStayOutOfTheStream)
{
    const Login guest = server.guest("bob-device"); // guests have tasks, and streams, too
    EventStream bobs(server.port(), guest.accessToken);
    ASSERT_EQ(bobs.status, 200) << bobs.body;
    ASSERT_FALSE(bobs.untilReady().empty());

    // Ann's changes come first on purpose: if they leaked, they would arrive ahead of the guest's
    // own task and be the first block read.
    createTask({{"title", "安的任务"}});
    createList("安的清单");
    const auto bobsTask = created(http.post("/api/v1/tasks", toJson({{"title", "鲍勃的任务"}}), guest.accessToken));
    const auto block = bobs.next();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->event, "tasks");
    EXPECT_EQ(idsOf(block->json().as_object(), "taskIds"), std::vector<std::string> {bobsTask});
    EXPECT_FALSE(bobs.next(300ms));
}

} // namespace
} // namespace corvane::test
