#include "admin/AdminFixture.h"
#include "db/Database.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Time.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// Rows written straight into the database, so their times can lie in the past.
class Seeder {
public:
    explicit Seeder(Env &env)
        : m_env(env)
    { }

    std::string user(const std::string &email, const std::string &createdAt, const char *role = "USER")
    {
        const std::string id = crypto::newId();
        m_env.db
            .prepare("INSERT INTO users (id, role, email, nickname, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
            .bind(1, id)
            .bind(2, role)
            .bind(3, email)
            .bind(4, email.substr(0, email.find('@')))
            .bind(5, createdAt)
            .bind(6, createdAt)
            .run();
        return id;
    }

    std::string task(const std::string &userId, const std::string &createdAt, const std::string &updatedAt,
        std::optional<std::string> completedAt = {}, std::optional<std::string> deletedAt = {})
    {
        const std::string id = crypto::newId();
        m_env.db
            .prepare("INSERT INTO tasks (id, user_id, title, created_at, updated_at, completed_at, deleted_at) "
                     "VALUES (?, ?, 't', ?, ?, ?, ?)")
            .bind(1, id)
            .bind(2, userId)
            .bind(3, createdAt)
            .bind(4, updatedAt)
            .bind(5, completedAt)
            .bind(6, deletedAt)
            .run();
        return id;
    }

    void instance(const std::string &taskId, const std::string &createdAt, bool skipped)
    {
        m_env.db
            .prepare("INSERT INTO task_instances (id, task_id, day_key, scheduled_date, completed_at, skipped, "
                     "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
            .bind(1, crypto::newId())
            .bind(2, taskId)
            .bind(3, createdAt.substr(0, 10))
            .bind(4, createdAt)
            .bind(5, createdAt)
            .bind(6, skipped)
            .bind(7, createdAt)
            .run();
    }

    void pomodoro(const std::string &userId, const std::string &startedAt, bool completed)
    {
        m_env.db
            .prepare(
                "INSERT INTO pomodoros (id, user_id, duration, started_at, completed_at) VALUES (?, ?, 1500, ?, ?)")
            .bind(1, crypto::newId())
            .bind(2, userId)
            .bind(3, startedAt)
            .bind(4, completed ? std::optional(startedAt) : std::nullopt)
            .run();
    }

    void session(const std::string &userId, const std::string &deviceId, const std::string &createdAt)
    {
        const std::int64_t at = *timeutil::parseIso(createdAt);
        m_env.db
            .prepare("INSERT INTO sessions (id, user_id, device_id, access_hash, access_expires_at, refresh_hash, "
                     "refresh_expires_at, created_at, last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, crypto::newId())
            .bind(2, userId)
            .bind(3, deviceId)
            .bind(4, crypto::randomHex(16))
            .bind(5, at)
            .bind(6, crypto::randomHex(16))
            .bind(7, at)
            .bind(8, createdAt)
            .bind(9, at)
            .run();
    }

private:
    Env &m_env;
};

// The fixed clock stands at 2026-12-15 10:00 UTC; times are at 10:00 so that the local day is
// the same calendar day in any time zone a test machine uses.
std::string day(int d)
{
    return "2026-12-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + "T10:00:00.000Z";
}

class AdminStatsTest : public AdminTest {
protected:
    AdminStatsTest()
    {
        server.service().runOnLoop([this](Env &env) {
            Seeder seed(env);
            // Active on the 1st-3rd and the 5th-6th: five days, longest run three.
            const std::string old = seed.user("old@example.com", day(1));
            seed.task(old, day(1), day(2));
            seed.task(old, day(3), day(3));
            const std::string recurring = seed.task(old, day(5), day(5));
            seed.instance(recurring, day(5), false);
            seed.instance(recurring, day(6), true);
            seed.task(old, day(6), day(6), day(6));
            seed.task(old, day(6), day(6), std::nullopt, day(6));
            seed.pomodoro(old, day(2), true);
            seed.pomodoro(old, day(3), true);
            seed.pomodoro(old, day(3), false);
            seed.session(old, "mac", day(1));
            seed.session(old, "mac", day(3));
            seed.session(old, "phone", day(5));
            // Never did anything after signing up.
            seed.user("idle@example.com", day(10));
            // Came back today: active, not new.
            const std::string back = seed.user("back@example.com", day(1));
            seed.task(back, day(1), day(15));
        });
    }

    json::object userRow(const std::string &search)
    {
        const auto reply = http.get("/api/v1/admin/users?page=1&pageSize=20&search=" + search, admin.accessToken);
        EXPECT_EQ(reply.status, 200) << reply.message();
        const auto &list = reply.data().at("list").as_array();
        EXPECT_EQ(list.size(), 1U) << search;
        return list.empty() ? json::object {} : list[0].as_object();
    }

    Login ann = server.emailUser("ann@example.com");
    Login guest = server.guest("guest-device");
};

TEST_F(AdminStatsTest, DashboardFiguresCountTheSeededData)
{
    const auto reply = http.get("/api/v1/admin/stats", admin.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.message();
    const auto &stats = reply.data().as_object();
    EXPECT_EQ(stats.at("totalUsers"), 6); // root, ann, guest signed up today; old, idle, back seeded
    EXPECT_EQ(stats.at("todayNewUsers"), 3);
    EXPECT_EQ(stats.at("todayActiveUsers"), 4); // the three new ones and back
    EXPECT_EQ(stats.at("roleDistribution"), (json::object {{"USER", 4}, {"ADMIN", 1}, {"GUEST", 1}}));
}

TEST_F(AdminStatsTest, PerUserActivityFromTasksSessionsAndPomodoros)
{
    const auto old = userRow("old@");
    EXPECT_EQ(old.at("email"), "old@example.com");
    EXPECT_EQ(old.at("nickname"), "old");
    EXPECT_EQ(old.at("role"), "USER");
    EXPECT_EQ(old.at("createdAt"), json::value(day(1)));
    EXPECT_EQ(old.at("activeDays"), 5);
    EXPECT_EQ(old.at("maxStreak"), 3);
    EXPECT_EQ(old.at("taskCreated"), 5); // the one in the trash included
    EXPECT_EQ(old.at("taskCompleted"), 2); // one task and one occurrence; the skipped one is not
    EXPECT_EQ(old.at("pomodoroCount"), 2); // finished ones only
    EXPECT_EQ(old.at("deviceCount"), 2);
    EXPECT_EQ(old.at("hasPassword"), false);

    const auto idle = userRow("idle");
    EXPECT_EQ(idle.at("activeDays"), 1);
    EXPECT_EQ(idle.at("maxStreak"), 1);
    EXPECT_EQ(idle.at("deviceCount"), 0);

    const auto back = userRow("back@");
    EXPECT_EQ(back.at("activeDays"), 2);
    EXPECT_EQ(back.at("maxStreak"), 1);

    // Today's own requests and writes count too.
    http.post("/api/v1/tasks", toJson({{"title", "今天"}}), ann.accessToken);
    const auto annRow = userRow("ann%40example.com");
    EXPECT_EQ(annRow.at("activeDays"), 1);
    EXPECT_EQ(annRow.at("taskCreated"), 1);
    EXPECT_EQ(annRow.at("deviceCount"), 1);
}

TEST_F(AdminStatsTest, UserListPagesAndSearches)
{
    const auto first = http.get("/api/v1/admin/users?page=1&pageSize=4", admin.accessToken);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.data().at("total"), 6);
    EXPECT_EQ(first.data().at("list").as_array().size(), 4U);
    const auto second = http.get("/api/v1/admin/users?page=2&pageSize=4", admin.accessToken);
    EXPECT_EQ(second.data().at("list").as_array().size(), 2U);
    // Newest first: the three of today, then idle (the 10th), then the two of the 1st.
    EXPECT_EQ(first.data().at("list").as_array()[3].at("email"), "idle@example.com");

    struct Case {
        const char *search;
        int total;
    };
    for (const auto &[search, total] : std::vector<Case> {
             {"EXAMPLE", 5}, {"%25", 0}, {"_", 0}, {"%20old%20", 1}, {"", 6}, {"%E6%B8%B8%E5%AE%A2", 1}}) {
        const auto reply = http.get(std::string("/api/v1/admin/users?search=") + search, admin.accessToken);
        ASSERT_EQ(reply.status, 200) << search;
        EXPECT_EQ(reply.data().at("total"), total) << search;
    }
    for (const char *query : {"page=0", "pageSize=0", "pageSize=101", "page=x", "search=%01"}) {
        EXPECT_EQ(http.get(std::string("/api/v1/admin/users?") + query, admin.accessToken).status, 400) << query;
    }
}

} // namespace
} // namespace corvane::test
