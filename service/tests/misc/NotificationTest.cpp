/*
 * These tests follow a notification from its source to the list a client reads. Tasks and
 * reminders are created over HTTP, the reminder pass is started by hand on the service's loop, and
 * the result is read back over HTTP. Time moves through server.clock, so each test first sets the
 * clock, then runs the pass, then reads the list. Tests about reading, deleting and paging skip
 * reminders and insert rows directly.
 */
#include "support/TestServer.h"

#include "db/Database.h"
#include "domain/tasks/Notifications.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class NotificationTest : public ServiceTest {
protected:
    Login ann = server.emailUser("ann@example.com");

    // Returns the id of the task, not of the reminder, because callers later patch the task
    // itself.
    std::string taskWithReminder(const json::object &task, const std::string &type, int offset)
    {
        const auto created = http.post("/api/v1/tasks", toJson(task), ann.accessToken);
        const std::string id(created.data().at("id").as_string());
        http.post(
            "/api/v1/tasks/" + id + "/reminders", toJson({{"type", type}, {"offsetMinutes", offset}}), ann.accessToken);
        return id;
    }
    void runScheduler()
    {
        // The list is read straight after this call, so the tests rely on runOnLoop returning only
        // once the pass is done.
        server.service().runOnLoop([&](Env &) { server.service().runReminders(); });
    }
    // An empty token means ann's current one, looked up at each call, so signing her in again is
    // picked up here. At most 20 entries come back; unreadCount is not bound by that.
    json::object page(const std::string &token = "")
    {
        return http.get("/api/v1/notifications?limit=20&offset=0", token.empty() ? ann.accessToken : token)
            .data()
            .as_object();
    }
    void addNotifications(int count)
    {
        server.service().runOnLoop([&](Env &env) {
            for (int i = 0; i < count; ++i) {
                notifications::add(env, ann.userId, "通知 " + std::to_string(i), "", std::nullopt);
            }
        });
    }
};

TEST_F(NotificationTest, DueRemindersBecomeOneNotificationEach)
{
    // The clock stands at 10:00Z.
    taskWithReminder({{"title", "开会"}, {"startDate", "2026-12-15T10:10:00.000Z"}}, "before_start", 15);
    // At 10:00 the first reminder (10:10 less 15 minutes, so 09:55) is already due, while this one
    // (11:00 less 30 minutes) waits until 10:30.
    taskWithReminder({{"title", "交报告"}, {"dueDate", "2026-12-15T11:00:00.000Z"}}, "before_due", 30);
    runScheduler();
    auto first = page();
    ASSERT_EQ(first.at("notifications").as_array().size(), 1U);
    EXPECT_EQ(first.at("unreadCount"), 1);
    const auto &note = first.at("notifications").at(0);
    EXPECT_EQ(note.at("title"), "开会");
    // The text gives the reminder's offset of 15 minutes, not the 10 minutes really left at 10:00.
    EXPECT_EQ(note.at("body"), "距离开始还有 15 分钟");
    EXPECT_EQ(note.at("isRead"), false);

    // A second pass at the same time must not repeat a reminder that has fired.
    runScheduler();
    EXPECT_EQ(page().at("notifications").as_array().size(), 1U);

    // 10:31, one minute past the second reminder's time.
    server.clock.advanceMs(31 * 60'000);
    runScheduler();
    EXPECT_EQ(page().at("unreadCount"), 2);
    // Both reminders have fired by now, so it does not matter which task heads the list.
    const auto reminders = http.get(
        "/api/v1/tasks/" + std::string(page().at("notifications").at(0).at("taskId").as_string()) + "/reminders",
        ann.accessToken);
    EXPECT_TRUE(reminders.data().at(0).at("triggeredAt").is_string());
}

TEST_F(NotificationTest, DoneStaleAndUndatedTasksMakeNoNotification)
{
    // Would be due at 10:05, before the pass at 10:10, if the task were not done.
    taskWithReminder(
        {{"title", "已完成"}, {"startDate", "2026-12-15T10:05:00.000Z"}, {"taskState", "done"}}, "at_start", 0);
    // Three hours in the past when it is created: too old to announce.
    taskWithReminder({{"title", "很久以前"}, {"startDate", "2026-12-15T07:00:00.000Z"}}, "at_start", 0);
    // Without a start there is nothing to count the 10 minutes back from.
    taskWithReminder({{"title", "没有时间"}}, "before_start", 10);
    server.clock.advanceMs(10 * 60'000);
    runScheduler();
    EXPECT_EQ(page().at("notifications").as_array().size(), 0U);
}

TEST_F(NotificationTest, NewTimesRearmAReminder)
{
    const auto id = taskWithReminder({{"title", "改期"}, {"startDate", "2026-12-15T10:00:00.000Z"}}, "at_start", 0);
    runScheduler();
    ASSERT_EQ(page().at("unreadCount"), 1);
    // The new start lets the reminder fire again, but not before 12:00, so the pass at 10:00
    // leaves the count at 1.
    http.patch("/api/v1/tasks/" + id, toJson({{"startDate", "2026-12-15T12:00:00.000Z"}}), ann.accessToken);
    runScheduler();
    EXPECT_EQ(page().at("unreadCount"), 1);
    server.clock.advanceMs(2 * 60 * 60'000);
    runScheduler();
    ann = server.emailUser("ann@example.com"); // the first access token has expired meanwhile
    // One notification from 10:00 and one from 12:00: the new sign-in reaches the same account.
    EXPECT_EQ(page().at("unreadCount"), 2);
}

TEST_F(NotificationTest, MarkReadAndDeleteOneOrAll)
{
    addNotifications(3);
    const auto list = page().at("notifications").as_array();
    ASSERT_EQ(list.size(), 3U);
    const std::string firstId(list[0].at("id").as_string());

    ASSERT_EQ(http.post("/api/v1/notifications/read", toJson({{"id", firstId}}), ann.accessToken).status, 200);
    EXPECT_EQ(page().at("unreadCount"), 2);
    // A body without an id marks all the rest as read; delete follows the same pattern with its id
    // parameter.
    ASSERT_EQ(http.post("/api/v1/notifications/read", "{}", ann.accessToken).status, 200);
    EXPECT_EQ(page().at("unreadCount"), 0);

    ASSERT_EQ(http.del("/api/v1/notifications?id=" + firstId, ann.accessToken).status, 200);
    EXPECT_EQ(page().at("notifications").as_array().size(), 2U);
    EXPECT_EQ(http.del("/api/v1/notifications?id=" + firstId, ann.accessToken).status, 404);
    // The id decodes to "a b", which is malformed and so gets 400, where a well-formed id that is
    // gone gets 404.
    EXPECT_EQ(http.del("/api/v1/notifications?id=a%20b", ann.accessToken).status, 400);
    ASSERT_EQ(http.del("/api/v1/notifications", ann.accessToken).status, 200);
    EXPECT_TRUE(page().at("notifications").as_array().empty());
}

TEST_F(NotificationTest, PagingAndIsolation)
{
    addNotifications(25);
    const auto first = http.get("/api/v1/notifications?limit=20&offset=0", ann.accessToken).data();
    EXPECT_EQ(first.at("notifications").as_array().size(), 20U);
    // Counts all unread notifications, not just the 20 on this page.
    EXPECT_EQ(first.at("unreadCount"), 25);
    EXPECT_EQ(http.get("/api/v1/notifications?limit=20&offset=20", ann.accessToken)
                  .data()
                  .at("notifications")
                  .as_array()
                  .size(),
        5U);
    // A limit that is too large is refused, not cut down.
    EXPECT_EQ(http.get("/api/v1/notifications?limit=500", ann.accessToken).status, 400);

    const auto bob = server.guest("bob-device");
    EXPECT_EQ(page(bob.accessToken).at("unreadCount"), 0);
    const std::string annsId(first.at("notifications").at(0).at("id").as_string());
    // Another user's notification answers like one that does not exist, so bob cannot learn that
    // the id is real.
    EXPECT_EQ(http.post("/api/v1/notifications/read", toJson({{"id", annsId}}), bob.accessToken).status, 404);
    EXPECT_EQ(http.del("/api/v1/notifications?id=" + annsId, bob.accessToken).status, 404);
    http.del("/api/v1/notifications", bob.accessToken);
    // Still 25: neither bob's requests by id nor his delete of everything touched ann's rows.
    EXPECT_EQ(page().at("unreadCount"), 25);

    const auto preference = http.get("/api/v1/notifications/preference", ann.accessToken);
    EXPECT_EQ(preference.data().at("pushEnabled"), true);
}

} // namespace
} // namespace corvane::test
