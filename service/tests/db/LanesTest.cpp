// Several lanes (request threads) in one instance: requests run side by side, writes from many
// clients all land, a write on one lane is seen by the others at once (kept answers, event
// streams), and the bounds counted in memory hold over all lanes. Runs on SQLite (a file the
// lanes share) and, with CORVANE_TEST_DATABASE_URL, on PostgreSQL.

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "db/Database.h"
#include "http/Server.h"
#include "support/EventStream.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

std::int64_t countRows(TestServer &server, const std::string &sql)
{
    std::int64_t count = 0;
    server.service().runOnLoop([&](Env &env) {
        auto stmt = env.db.prepare(sql);
        stmt.step();
        count = stmt.getInt(0);
    });
    return count;
}

TestServerOptions withLanes(std::size_t lanes)
{
    TestServerOptions options;
    options.threads = lanes;
    return options;
}

// Requests parked in a handler until as many as expected are in at once; with one lane the
// second could never arrive while the first waits. The wait is only a bound for a broken build.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t inside = 0;
    std::size_t expected = 0;
    std::set<std::thread::id> threads;

    http::HttpResponse meet()
    {
        std::unique_lock lock(mutex);
        ++inside;
        threads.insert(std::this_thread::get_id());
        arrived.notify_all();
        const bool together = arrived.wait_for(lock, std::chrono::seconds(10), [this] { return inside >= expected; });
        http::HttpResponse response;
        response.body = together ? "together" : "alone";
        return response;
    }
};

TEST(ServerLanesTest, RequestsOnDifferentLanesRunSideBySide)
{
    for (const std::size_t lanes : {2, 4}) {
        SCOPED_TRACE(lanes);
        Rendezvous rendezvous;
        rendezvous.expected = lanes;
        std::vector<http::Server::Handler> handlers(lanes, [&](http::HttpRequest &) { return rendezvous.meet(); });
        http::Server server(handlers, [](std::string_view) { return std::size_t {1024}; });
        ASSERT_FALSE(server.listen("127.0.0.1", 0));
        std::thread running([&] { server.run(); });

        // One request per lane, all waiting in their handlers at the same time.
        std::vector<std::future<Reply>> replies;
        for (std::size_t i = 0; i < lanes; ++i) {
            replies.push_back(std::async(std::launch::async, [&] { return HttpClient(server.port()).get("/wait"); }));
        }
        for (auto &reply : replies) {
            const auto answer = reply.get();
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.rawBody, "together");
        }
        EXPECT_EQ(rendezvous.threads.size(), lanes) << "each lane answers on a thread of its own";
        server.stop();
        running.join();
    }
}

// Stopping lets an answer in progress on another lane go out, then every lane's thread ends.
TEST(ServerLanesTest, StopWaitsForAnswersInProgressOnEveryLane)
{
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<http::Server::Handler> handlers(2, [&, released](http::HttpRequest &request) {
        if (request.path == "/slow") {
            entered.set_value();
            released.wait();
        }
        http::HttpResponse response;
        response.body = "done " + request.path;
        return response;
    });
    http::Server server(handlers, [](std::string_view) { return std::size_t {1024}; });
    ASSERT_FALSE(server.listen("127.0.0.1", 0));
    std::thread running([&] { server.run(); });

    auto slow = std::async(std::launch::async, [&] { return HttpClient(server.port()).get("/slow"); });
    entered.get_future().wait();
    // The next connection goes to the other lane, which is free.
    EXPECT_EQ(HttpClient(server.port()).get("/health").rawBody, "done /health");
    server.stop();
    release.set_value();
    EXPECT_EQ(slow.get().rawBody, "done /slow");
    running.join();
}

TEST(ServiceLanesTest, LaneAndConnectionCounts)
{
    struct Case {
        std::size_t threads;
        std::size_t lanes;
    };
    for (const auto &c : {Case {2, 2}, Case {3, 3}}) {
        TestServer server(withLanes(c.threads));
        EXPECT_EQ(server.service().lanes(), c.lanes);
        const bool postgres = server.database().starts_with("postgresql://");
        // One per lane, one more for the jobs on PostgreSQL; never under the configured two.
        EXPECT_EQ(server.service().databaseConnections(), std::max<std::size_t>(2, c.lanes + (postgres ? 1 : 0)));
    }
    TestServerOptions memory;
    memory.threads = 4;
    memory.databasePath = ":memory:";
    memory.forceSqlite = true;
    TestServer single(memory);
    EXPECT_EQ(single.service().lanes(), 1U) << "each connection to :memory: is a database of its own";
}

// Many clients writing at once, to one account and to many: every write lands and none fails
// (on SQLite no "database is locked": writers wait for their turn).
TEST(ServiceLanesTest, ConcurrentWritesAllLand)
{
    struct Case {
        const char *name;
        bool oneAccount;
    };
    for (const auto &c : {Case {"one account", true}, Case {"many accounts", false}}) {
        SCOPED_TRACE(c.name);
        TestServer server(withLanes(4));
        constexpr int kClients = 8;
        constexpr int kWrites = 15;
        std::vector<Login> logins;
        for (int i = 0; i < kClients; ++i) {
            logins.push_back(c.oneAccount && i > 0 ? logins.front() : server.guest("writer-" + std::to_string(i)));
        }
        std::vector<std::future<std::vector<int>>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::async(std::launch::async, [&, i] {
                std::vector<int> failures;
                const auto http = server.client();
                for (int n = 0; n < kWrites; ++n) {
                    const auto title = "任务 " + std::to_string(i) + "-" + std::to_string(n);
                    const auto reply = http.post("/api/v1/tasks", toJson({{"title", title}}), logins[i].accessToken);
                    if (reply.status != 200) {
                        failures.push_back(reply.status);
                    }
                    // A read between the writes, as a client refreshing its list would.
                    if (http.get("/api/v1/tasks", logins[i].accessToken).status != 200) {
                        failures.push_back(-1);
                    }
                }
                return failures;
            }));
        }
        for (auto &client : clients) {
            EXPECT_EQ(client.get(), std::vector<int> {});
        }
        EXPECT_EQ(countRows(server, "SELECT COUNT(*) FROM tasks"), kClients * kWrites);
        for (const auto &login : logins) {
            const auto list = server.client().get("/api/v1/tasks", login.accessToken);
            ASSERT_EQ(list.status, 200);
            EXPECT_EQ(
                list.data().as_array().size(), static_cast<std::size_t>(c.oneAccount ? kClients * kWrites : kWrites));
        }
    }
}

// Each request is a connection of its own, and connections go to the lanes in turn: with two
// lanes consecutive requests alternate between them.
TEST(ServiceLanesTest, WriteOnOneLaneIsSeenByAKeptAnswerOnAnother)
{
    TestServer server(withLanes(2));
    const auto login = server.guest("cache-lanes");
    const auto http = server.client();
    const auto titles = [&] {
        std::vector<std::string> out;
        const auto list = http.get("/api/v1/tasks", login.accessToken);
        for (const auto &task : list.data().as_array()) {
            out.emplace_back(task.at("title").as_string());
        }
        return out;
    };
    // Both lanes keep the empty list.
    ASSERT_EQ(titles(), std::vector<std::string> {});
    ASSERT_EQ(titles(), std::vector<std::string> {});
    for (int round = 0; round < 4; ++round) {
        const std::string title = "第 " + std::to_string(round) + " 个";
        ASSERT_EQ(http.post("/api/v1/tasks", toJson({{"title", title}}), login.accessToken).status, 200);
        // The next read is on the other lane, the one after on the writer's.
        EXPECT_EQ(titles().size(), static_cast<std::size_t>(round + 1))
            << "the other lane's kept answer, round " << round;
        EXPECT_EQ(titles().size(), static_cast<std::size_t>(round + 1)) << "the writer's lane, round " << round;
    }
}

TEST(ServiceLanesTest, ChangeOnOneLaneWakesStreamsOnEveryLane)
{
    TestServer server(withLanes(3));
    const auto login = server.guest("streams-lanes");
    // Three streams on consecutive connections: one on each lane.
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<EventStream>(server.port(), login.accessToken));
        ASSERT_EQ(streams.back()->status, 200);
        ASSERT_FALSE(streams.back()->untilReady().empty());
    }
    const auto http = server.client();
    for (int i = 0; i < 3; ++i) {
        const auto created = http.post("/api/v1/tasks", toJson({{"title", "任务"}}), login.accessToken);
        ASSERT_EQ(created.status, 200);
        const json::string id = created.data().at("id").as_string();
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const auto block = streams[s]->nextOf("tasks");
            ASSERT_TRUE(block) << "stream " << s << ", write " << i;
            EXPECT_EQ(block->json().at("taskIds"), json::array {id});
        }
    }
}

TEST(ServiceLanesTest, StreamBoundsHoldOverAllLanes)
{
    struct Case {
        const char *name;
        std::size_t perAccount;
        std::size_t total;
        int refusedStatus;
    };
    for (const auto &c : {Case {"per account", 4, 100, 429}, Case {"in all", 100, 4, 503}}) {
        SCOPED_TRACE(c.name);
        TestServerOptions options = withLanes(2);
        options.events.perAccount = c.perAccount;
        options.events.total = c.total;
        TestServer server(options);
        const auto login = server.guest("bounded");
        std::vector<std::unique_ptr<EventStream>> open;
        // Spread over both lanes, two each.
        for (int i = 0; i < 4; ++i) {
            open.push_back(std::make_unique<EventStream>(server.port(), login.accessToken));
            ASSERT_EQ(open.back()->status, 200) << i;
        }
        for (int i = 0; i < 2; ++i) {
            // One on each lane: both over the bound.
            EventStream refused(server.port(), login.accessToken);
            EXPECT_EQ(refused.status, c.refusedStatus) << i;
        }
        // A stream that ends gives its place back, whichever lane it was on.
        open.front()->close();
        EXPECT_TRUE(eventually([&] { return EventStream(server.port(), login.accessToken).status == 200; }));
    }
}

// The limit on new guests per client address counts in the database: a burst spread over the
// lanes from many clients at once still makes exactly thirty.
TEST(ServiceLanesTest, GuestLimitHoldsWhenTheBurstSpreadsOverLanes)
{
    TestServerOptions options = withLanes(4);
    options.trustedProxies = {"127.0.0.1"};
    TestServer server(options);
    constexpr int kClients = 6;
    constexpr int kEach = 8;
    std::vector<std::future<std::vector<int>>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::async(std::launch::async, [&, i] {
            std::vector<int> statuses;
            const auto http = server.client();
            for (int n = 0; n < kEach; ++n) {
                const auto device = "burst-" + std::to_string(i) + "-" + std::to_string(n);
                statuses.push_back(http.post("/api/v1/auth/guest", toJson({{"deviceId", device}}), "",
                                           {{"X-Forwarded-For", "198.51.100.7"}})
                                       .status);
            }
            return statuses;
        }));
    }
    std::map<int, int> byStatus;
    for (auto &client : clients) {
        for (const int status : client.get()) {
            ++byStatus[status];
        }
    }
    EXPECT_EQ(byStatus, (std::map<int, int> {{200, 30}, {429, kClients * kEach - 30}}));
    EXPECT_EQ(countRows(server, "SELECT COUNT(*) FROM users"), 30);
}

} // namespace
} // namespace corvane::test
