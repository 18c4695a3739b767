/*
 * Runs several service instances on one PostgreSQL schema and checks that they act as one: kept
 * answers, tokens, event streams, reminders, guest purges, guess limits and idempotency keys have
 * to agree whichever instance a request reaches. SetUp starts three servers, and a test picks one
 * by index through server(i) or http(i); timedInstances() adds three on the system clock under a
 * second schema. Races are made with threads, and turns are held open with a pair of promises.
 * TearDown stops the servers before it drops their schemas.
 */
#include "support/TestServer.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/JobTurns.h"
#include "domain/ReminderScheduler.h"
#include "domain/Time.h"

#include <future>

namespace corvane::test {
namespace {

namespace json = boost::json;

// Several instances of the service on one PostgreSQL database, as behind a load balancer: they
// share nothing but the database.
class SharedDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("CORVANE_TEST_DATABASE_URL") == nullptr) {
            GTEST_SKIP() << "needs CORVANE_TEST_DATABASE_URL (instances share only a PostgreSQL database)";
        }
        TestServerOptions options;
        // The same "file" gives every server the same schema.
        options.databasePath = (m_dir.path() / "shared.db").string();
        for (int i = 0; i < 3; ++i) {
            m_servers.push_back(std::make_unique<TestServer>(options));
        }
    }
    void TearDown() override
    {
        // googletest calls TearDown even after a skip in SetUp, when no server was started and
        // there is no schema to drop.
        if (m_servers.empty()) {
            return;
        }
        // The names are read while the servers still exist, since schemaOf() asks a server for its
        // database. One name covers all of m_servers; the timed instances list theirs three times,
        // which IF EXISTS tolerates.
        std::vector<std::string> schemas {schemaOf(*m_servers.front())};
        for (const auto &server : m_others) {
            schemas.push_back(schemaOf(*server));
        }
        // The servers go first, so that none is still using the tables when the schemas are
        // dropped.
        m_others.clear();
        m_servers.clear();
        db::Database admin(std::getenv("CORVANE_TEST_DATABASE_URL"));
        for (const auto &schema : schemas) {
            admin.execScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        }
    }

    // Returns everything after "search_path%3D" in the connection URL, where %3D is an encoded "="
    // and 14 is the length of that marker. The schema name therefore has to be the last thing in
    // the URL.
    static std::string schemaOf(const TestServer &server)
    {
        const std::string &database = server.database();
        return database.substr(database.find("search_path%3D") + 14);
    }
    // Three more instances sharing a schema of their own, on the system clock.
    std::vector<TestServer *> timedInstances()
    {
        TestServerOptions options;
        // A file name other than shared.db gives a schema apart from that of m_servers, so the
        // instances on a test clock cannot take part in these reminders.
        options.databasePath = (m_dir.path() / "timed.db").string();
        options.realClock = true;
        std::vector<TestServer *> out;
        for (int i = 0; i < 3; ++i) {
            m_others.push_back(std::make_unique<TestServer>(options));
            out.push_back(m_others.back().get());
        }
        return out;
    }

    TestServer &server(int i) { return *m_servers.at(static_cast<std::size_t>(i)); }
    HttpClient http(int i) { return server(i).client(); }
    static std::vector<std::string> titles(const Reply &reply)
    {
        std::vector<std::string> out;
        for (const auto &task : reply.data().as_array()) {
            out.emplace_back(task.at("title").as_string());
        }
        return out;
    }

    TempDir m_dir;
    std::vector<std::unique_ptr<TestServer>> m_servers;
    std::vector<std::unique_ptr<TestServer>> m_others;
};

// Reads the same clock that the timedInstances() servers run on, so a due time and an arrival can
// be subtracted from each other.
std::int64_t systemNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Keeps the order and any repeats of the ids, so comparing the result with a one-element list also
// rules out extra ones.
std::vector<std::string> taskIdsOf(const SseBlock &block)
{
    const auto data = block.json();
    std::vector<std::string> ids;
    for (const auto &id : data.at("taskIds").as_array()) {
        ids.emplace_back(id.as_string());
    }
    return ids;
}

TEST_F(SharedDatabaseTest, ATaskWrittenThroughOneIsReadThroughTheOthersEvenAfterTheyKeptTheList)
{
    const Login ann = server(0).emailUser("ann@example.com");
    // The others keep their answer for the empty list first.
    EXPECT_TRUE(titles(http(1).get("/api/v1/tasks", ann.accessToken)).empty());
    EXPECT_TRUE(titles(http(2).get("/api/v1/tasks", ann.accessToken)).empty());

    ASSERT_EQ(http(0).post("/api/v1/tasks", toJson({{"title", "写周报"}}), ann.accessToken).status, 200);
    // Both instances answered with an empty list a moment ago; serving that answer again would
    // give no titles. There is no wait before these reads, so the write has to count against kept
    // answers at once.
    EXPECT_EQ(titles(http(1).get("/api/v1/tasks", ann.accessToken)), std::vector<std::string> {"写周报"});
    EXPECT_EQ(titles(http(2).get("/api/v1/tasks", ann.accessToken)), std::vector<std::string> {"写周报"});

    // A write through another instance is seen by the first one's kept answer as well.
    http(1).get("/api/v1/tasks", ann.accessToken);
    ASSERT_EQ(http(2).post("/api/v1/tasks", toJson({{"title", "开会"}}), ann.accessToken).status, 200);
    EXPECT_EQ(titles(http(0).get("/api/v1/tasks", ann.accessToken)).size(), 2U);
    EXPECT_EQ(titles(http(1).get("/api/v1/tasks", ann.accessToken)).size(), 2U);
}

TEST_F(SharedDatabaseTest, ARefreshRotatedOnOneIsHonouredOnTheOthersAndConcurrentRenewalsAgree)
{
    const Login guest = server(0).guest("device-shared");
    const auto renewed = http(0).post("/api/v1/auth/refresh", toJson({{"refreshToken", guest.refreshToken}}));
    ASSERT_EQ(renewed.status, 200);
    const std::string access(renewed.data().at("accessToken").as_string());
    const std::string refresh(renewed.data().at("refreshToken").as_string());
    EXPECT_EQ(http(1).get("/api/v1/users/me", access).status, 200);
    // The rotation on instance 0 ends the old access token everywhere: instance 1 takes the new
    // one and refuses this one.
    EXPECT_EQ(http(1).get("/api/v1/users/me", guest.accessToken).status, 401);

    // Two windows renew at once through two instances: both get the same new pair, nobody is
    // signed out.
    std::vector<Reply> replies(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value because the loop moves on while the thread runs. Each thread
        // writes only its own element of a vector sized beforehand, so no lock is needed.
        threads.emplace_back([&, i] {
            replies[static_cast<std::size_t>(i)]
                = http(i + 1).post("/api/v1/auth/refresh", toJson({{"refreshToken", refresh}}));
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    ASSERT_EQ(replies[0].status, 200) << replies[0].rawBody;
    ASSERT_EQ(replies[1].status, 200) << replies[1].rawBody;
    EXPECT_EQ(replies[0].data().at("refreshToken"), replies[1].data().at("refreshToken"));
    const std::string latest(replies[0].data().at("accessToken").as_string());
    // Instance 0 took part in neither of the two renewals and still has to accept their result.
    EXPECT_EQ(http(0).get("/api/v1/users/me", latest).status, 200);
}

TEST_F(SharedDatabaseTest, OneDueReminderMakesOneNotificationWithThreeInstancesRunning)
{
    const Login ann = server(0).emailUser("ann@example.com");
    // Every clock stands at 10:00Z; the reminder is due at 09:55Z.
    const auto task = http(0).post(
        "/api/v1/tasks", toJson({{"title", "开会"}, {"startDate", "2026-12-15T10:05:00.000Z"}}), ann.accessToken);
    const std::string id(task.data().at("id").as_string());
    // Ten minutes before the 10:05Z start has already passed on the clocks, so the first run finds
    // the reminder due.
    ASSERT_EQ(http(0)
                  .post("/api/v1/tasks/" + id + "/reminders", toJson({{"type", "before_start"}, {"offsetMinutes", 10}}),
                      ann.accessToken)
                  .status,
        200);

    // Each stream is read up to its ready mark before any reminder runs, so the notification
    // reaches all three as a live event.
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<EventStream>(server(i).port(), ann.accessToken));
        ASSERT_FALSE(streams.back()->untilReady().empty());
    }

    // In the first round the three instances race for one reminder; the later rounds check that a
    // reminder already raised is not raised again.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> runners;
        for (int i = 0; i < 3; ++i) {
            runners.emplace_back([&, i] { server(i).service().runReminders(); });
        }
        for (auto &runner : runners) {
            runner.join();
        }
    }
    for (int i = 0; i < 3; ++i) {
        const auto page = http(i).get("/api/v1/notifications?limit=20&offset=0", ann.accessToken);
        ASSERT_EQ(page.data().at("notifications").as_array().size(), 1U) << "instance " << i;
        EXPECT_EQ(page.data().at("notifications").at(0).at("title"), "开会");
        // Every instance's stream tells of it, once.
        const auto told = streams[static_cast<std::size_t>(i)]->nextOf("notification");
        ASSERT_TRUE(told) << "instance " << i;
        EXPECT_EQ(told->json().at("notification"), page.data().at("notifications").at(0));
        // A duplicate would show up as a second event, so the stream is given 300 ms to stay
        // silent.
        EXPECT_FALSE(streams[static_cast<std::size_t>(i)]->nextOf("notification", 300ms)) << "instance " << i;
    }
}

TEST_F(SharedDatabaseTest, AWriteThroughOneInstanceReachesTheStreamsOnTheOthers)
{
    const Login ann = server(0).emailUser("ann@example.com");
    EventStream onSecond(server(1).port(), ann.accessToken);
    EventStream onThird(server(2).port(), ann.accessToken);
    ASSERT_FALSE(onSecond.untilReady().empty());
    ASSERT_FALSE(onThird.untilReady().empty());

    const auto created = http(0).post("/api/v1/tasks", toJson({{"title", "写周报"}}), ann.accessToken);
    ASSERT_EQ(created.status, 200);
    const std::string id(created.data().at("id").as_string());
    // Both streams hang on instances that did not take the write, so the event can only have
    // reached them through the database.
    for (EventStream *stream : {&onSecond, &onThird}) {
        const auto block = stream->nextOf("tasks");
        ASSERT_TRUE(block);
        EXPECT_EQ(taskIdsOf(*block), std::vector<std::string> {id});
    }
    // Resuming on another instance than the one it came from works the same.
    EventStream resumed(server(0).port(), ann.accessToken, {.lastEventId = "0"});
    // The stream claims to have seen nothing past event 0, so the one write is replayed before the
    // ready mark, although this instance never sent it to a stream before.
    const auto replayed = eventsOnly(resumed.untilReady());
    ASSERT_EQ(replayed.size(), 1U);
    EXPECT_EQ(taskIdsOf(replayed[0]), std::vector<std::string> {id});
}

TEST_F(SharedDatabaseTest, AListenerThatLostItsConnectionCatchesUp)
{
    const Login ann = server(0).emailUser("ann@example.com");
    EventStream stream(server(1).port(), ann.accessToken);
    ASSERT_FALSE(stream.untilReady().empty());
    {
        // What a PostgreSQL restart or a network cut does to the listening connections.
        db::Database admin(std::getenv("CORVANE_TEST_DATABASE_URL"));
        // Listeners are found by application name and by the md5 of the schema name in their
        // latest query, so those of other schemas on the same server are left alone. COUNT makes
        // the server call pg_terminate_backend for each matching row.
        auto cut = admin.prepare("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                 "WHERE application_name = 'corvane-events' AND query LIKE '%' || md5(?) || '%'");
        cut.bind(1, schemaOf(server(0))).step();
        // One listener for each of the three instances. With fewer, the one behind the stream
        // might not have been cut, and the rest of the test would prove nothing.
        ASSERT_EQ(cut.getInt(0), 3);
    }
    // Written straight after the cut, possibly while nobody listens, so the event arrives only if
    // the listener looks up what it missed once it is connected again. The 10 s below leave room
    // for that.
    const auto created = http(0).post("/api/v1/tasks", toJson({{"title", "断线之后"}}), ann.accessToken);
    ASSERT_EQ(created.status, 200);
    const auto block = stream.nextOf("tasks", 10s);
    ASSERT_TRUE(block) << "the write made while the listener was away never reached the stream";
    EXPECT_EQ(taskIdsOf(*block), std::vector<std::string> {std::string(created.data().at("id").as_string())});
}

TEST_F(SharedDatabaseTest, ADueReminderIsRaisedOnceAndOnTimeWithThreeTimedInstances)
{
    const auto instances = timedInstances();
    const Login ann = instances[0]->guest("device-timed");
    std::vector<std::unique_ptr<EventStream>> streams;
    for (auto *instance : instances) {
        streams.push_back(std::make_unique<EventStream>(instance->port(), ann.accessToken));
        ASSERT_FALSE(streams.back()->untilReady().empty());
    }
    // Two seconds ahead leaves time to create the task and its reminder before the moment comes.
    const std::int64_t dueMs = systemNowMs() + 2000;
    auto http = instances[0]->client();
    const auto task = http.post(
        "/api/v1/tasks", toJson({{"title", "三实例提醒"}, {"startDate", timeutil::formatIso(dueMs)}}), ann.accessToken);
    const std::string id(task.data().at("id").as_string());
    ASSERT_EQ(http.post("/api/v1/tasks/" + id + "/reminders", toJson({{"type", "at_start"}, {"offsetMinutes", 0}}),
                      ann.accessToken)
                  .status,
        200);
    // The streams are read one after another, so the lateness measured for a later one includes
    // the wait for those before it. An event due at 5000 and read at 5400 counts as 400 ms late,
    // within the 1500 allowed.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto told = streams[i]->nextOf("notification", 10s);
        const std::int64_t arrivedMs = systemNowMs();
        ASSERT_TRUE(told) << "instance " << i;
        EXPECT_LE(arrivedMs - dueMs, 1500) << "instance " << i << " told " << arrivedMs - dueMs << " ms late";
    }
    // The other instances woke at the same moment; a turn taken, a claim lost, no second one.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // The first stream waits 2500 ms for a late duplicate; by then one would have reached the
        // others too, so 100 ms each is enough for them.
        EXPECT_FALSE(streams[i]->nextOf("notification", i == 0 ? 2500ms : 100ms)) << "instance " << i;
    }
    const auto page = http.get("/api/v1/notifications?limit=20&offset=0", ann.accessToken);
    EXPECT_EQ(page.data().at("notifications").as_array().size(), 1U);
}

TEST_F(SharedDatabaseTest, InstancesOfOneSchemaTakeTurnsAtRemindersAndOtherSchemasDoNotWait)
{
    TestServer elsewhere; // another deployment: its own schema in the same database
    struct Case {
        const char *holder;
        TestServer *server;
        std::size_t madeWhileHeld;
    };
    // The cases differ only in the holder's schema. While another schema has its turn, instance 0
    // still makes its one notification; while instance 1 of the same schema has it, instance 0
    // makes none.
    const Case cases[] = {{"another schema", &elsewhere, 1U}, {"another instance of this one", &server(1), 0U}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.holder);
        // A new account in each round (ann1, ann2) keeps the first round's notification out of the
        // second round's count.
        const Login ann = server(0).emailUser("ann" + std::to_string(++round) + "@example.com");
        const auto task = http(0).post(
            "/api/v1/tasks", toJson({{"title", "开会"}, {"startDate", "2026-12-15T10:05:00.000Z"}}), ann.accessToken);
        const std::string id(task.data().at("id").as_string());
        http(0).post("/api/v1/tasks/" + id + "/reminders", toJson({{"type", "before_start"}, {"offsetMinutes", 10}}),
            ann.accessToken);
        const auto made = [&] {
            return http(0)
                .get("/api/v1/notifications?limit=20&offset=0", ann.accessToken)
                .data()
                .at("notifications")
                .as_array()
                .size();
        };

        std::promise<bool> held;
        std::promise<void> release;
        // The turn lasts as long as the transaction that took it, so the holder stays inside tx
        // until release is set. Then tx ends uncommitted, and the turn is free again.
        std::thread holder([&] {
            c.server->service().runOnLoop([&](Env &env) {
                db::Transaction tx(env.db);
                held.set_value(reminders::takeTurn(env));
                release.get_future().wait();
            });
        });
        // Waits until the turn is really taken; otherwise runReminders() could get there first and
        // the count would say nothing about turns.
        EXPECT_TRUE(held.get_future().get());
        // Has to come back without waiting for the turn, since release is set only after it
        // returns.
        server(0).service().runReminders();
        release.set_value();
        holder.join();
        EXPECT_EQ(made(), c.madeWhileHeld);

        // A reminder passed over while the turn was held is not lost: the count goes from 0 to 1
        // here. In the other case it was raised already and stays at 1.
        server(0).service().runReminders();
        EXPECT_EQ(made(), 1U) << "the next run, with the turn free";
    }
}

TEST_F(SharedDatabaseTest, OneInstanceAtATimePurgesUnusedGuests)
{
    const Login idle = server(0).guest("device-idle");
    // Only the clock of instance 0 moves, as that is the one asked to purge. The LL matters: 31
    // days are 2,678,400,000 ms, more than a 32-bit int holds.
    server(0).clock.advanceMs(31LL * 24 * 60 * 60'000);
    const auto present = [&] {
        bool found = false;
        server(0).service().runOnLoop([&](Env &env) {
            auto stmt = env.db.prepare("SELECT 1 FROM users WHERE id = ?");
            stmt.bind(1, idle.userId);
            found = stmt.step();
        });
        return found;
    };
    std::promise<bool> held;
    std::promise<void> release;
    std::thread holder([&] {
        server(1).service().runOnLoop([&](Env &env) {
            db::Transaction tx(env.db);
            // Instance 1 keeps the purge turn inside an open transaction until release is set, the
            // same way as in the reminder test above.
            held.set_value(jobturns::take(env, jobturns::Job::GuestPurge));
            release.get_future().wait();
        });
    });
    EXPECT_TRUE(held.get_future().get());
    // The pass has to skip the purge rather than wait for it, because the turn is released only
    // further down.
    server(0).service().runOnLoop([&](Env &) { server(0).service().runMaintenance(); });
    EXPECT_TRUE(present()) << "purged while another instance had the turn";
    release.set_value();
    holder.join();
    // holder has been joined, so its transaction is over and the guest, still idle for 31 days,
    // can go.
    server(0).service().runOnLoop([&](Env &) { server(0).service().runMaintenance(); });
    EXPECT_FALSE(present()) << "the next pass, with the turn free";
}

TEST_F(SharedDatabaseTest, AWrongPasswordBurstOverAllInstancesIsCountedAsOne)
{
    // Every instance gets a third of the guesses, all at once.
    const auto guess = [&](int i) {
        // No account is created for this address, so guesses at an unknown one have to count as
        // well.
        const auto body = toJson(
            {{"email", "target@example.com"}, {"password", "guess-" + std::to_string(i)}, {"deviceId", "dev"}});
        return http(i % 3).post("/api/v1/auth/email/login-password", body).status;
    };
    std::vector<int> statuses(60);
    std::vector<std::thread> clients;
    for (int i = 0; i < 60; ++i) {
        clients.emplace_back([&, i] { statuses[static_cast<std::size_t>(i)] = guess(i); });
    }
    for (auto &client : clients) {
        client.join();
    }
    // Six guesses in all are checked and the other 54 turned away. If each instance counted for
    // itself, up to 18 could get through, six on each.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 6);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 54);
}

// Each creation checks its account's row through the task's foreign key and then takes its turn
// at the account's events: the turn must not need more than that check lets others hold too, or
// two creations at once wait on each other until the database cancels one.
TEST_F(SharedDatabaseTest, CreationsForOneAccountAtOnceOnEveryInstanceAllLand)
{
    const Login ann = server(0).emailUser("ann@example.com");
    constexpr int kCreations = 24;
    std::vector<int> statuses(kCreations);
    std::vector<std::thread> clients;
    for (int i = 0; i < kCreations; ++i) {
        clients.emplace_back([&, i] {
            const auto body = toJson({{"title", "并发任务 " + std::to_string(i)}});
            // i % 3 deals the 24 creations out evenly, eight to an instance, so they meet both
            // within one instance and across instances.
            statuses[static_cast<std::size_t>(i)] = http(i % 3).post("/api/v1/tasks", body, ann.accessToken).status;
        });
    }
    for (auto &client : clients) {
        client.join();
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kCreations);
    // The explicit limit is well above 24, so a page boundary cannot hide a task that is there.
    EXPECT_EQ(titles(http(1).get("/api/v1/tasks?limit=500", ann.accessToken)).size(), std::size_t {kCreations});
}

TEST_F(SharedDatabaseTest, AnIdempotencyKeyUsedOnOneReplaysOnTheOthers)
{
    const Login ann = server(0).guest("device-keys");
    const auto create = [&](int i, const std::string &key) {
        return http(i).post(
            "/api/v1/tasks", toJson({{"title", "只创建一次"}}), ann.accessToken, {{"Idempotency-Key", key}});
    };
    const auto first = create(0, "op-1");
    const auto replay = create(1, "op-1");
    ASSERT_EQ(first.status, 200);
    // The body holds the new task's id, so equal bodies mean that instance 1 returned the answer
    // first given by instance 0 and did not create a second task.
    EXPECT_EQ(replay.rawBody, first.rawBody);
    EXPECT_EQ(replay.header("idempotent-replayed"), "true");

    // The same retry reaching all three at once still writes once.
    std::vector<Reply> replies(3);
    std::vector<std::thread> threads;
    // All three send op-2 together, so the key may not be stored yet when the others arrive;
    // whichever comes first creates the task, and the rest have to answer with its id.
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] { replies[static_cast<std::size_t>(i)] = create(i, "op-2"); });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (const auto &reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.rawBody;
        EXPECT_EQ(reply.data().at("id"), replies[0].data().at("id"));
    }
    // Five requests under two keys leave two tasks, one for op-1 and one for op-2.
    EXPECT_EQ(http(2).get("/api/v1/tasks", ann.accessToken).data().as_array().size(), 2U);
}

} // namespace
} // namespace corvane::test
