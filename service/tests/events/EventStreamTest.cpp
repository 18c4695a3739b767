/*
 * Tests the event stream as a connection: how it opens, resumes after a given event id, resets
 * when it cannot resume, and ends. Clients connect over HTTP, while the tests also reach into the
 * service to create sessions, write events in bulk, run maintenance and count open streams. A
 * stream's opening is a retry block, then replayed events or a reset if called for, then a ready
 * event with the account's version; most block counts below follow from that. Time limits are
 * tested by moving the server's clock, except heartbeats and closing, which are waited for in real
 * time.
 */
#include "support/TestServer.h"

#include <functional>
#include <thread>

#include <boost/json/parse.hpp>

#include "db/Database.h"
#include "domain/accounts/Sessions.h"
#include "domain/kernel/AccountEvents.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

constexpr std::int64_t kHourMs = 60LL * 60 * 1000;

class EventStreamTest : public ServiceTest {
protected:
    Login ann = server.emailUser("ann@example.com");

    // Makes `count` tasks and answers the ids (versions) of the events they caused.
    std::vector<std::string> writeTasks(int count)
    {
        // Opened before the first write, and read once after each one, so the ids line up with the
        // tasks in order of creation.
        EventStream watcher(server.port(), ann.accessToken);
        EXPECT_FALSE(watcher.untilReady().empty());
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(http.post("/api/v1/tasks", toJson({{"title", "任务"}}), ann.accessToken).status, 200);
            const auto block = watcher.nextOf("tasks");
            // An empty string marks an event that did not come. The list keeps its length, and
            // std::stoll on that entry would throw.
            ids.push_back(block ? block->id : "");
        }
        return ids;
    }
    // Sends the id as Last-Event-ID and leaves the opening blocks for the caller to read.
    EventStream resume(const std::string &lastEventId)
    {
        return EventStream(server.port(), ann.accessToken, {.lastEventId = lastEventId});
    }
    // Answers the account's version, which is that of its newest event, and its floor, the lowest
    // version a client can still resume from.
    events::Position position()
    {
        events::Position at;
        server.service().runOnLoop([&](Env &env) { at = events::position(env, ann.userId); });
        return at;
    }
    // Each lane holds its own streams, so each is counted on that lane and the counts are added
    // up. The lanes are asked one after another, so the sum is not a snapshot of a single moment.
    std::size_t openStreams()
    {
        std::size_t count = 0;
        for (std::size_t lane = 0; lane < server.service().lanes(); ++lane) {
            server.service().runOnLane(lane, [&](Env &) { count += server.service().app(lane).streams().count(); });
        }
        return count;
    }
};

// The whole body expected of a ready or reset event; an additional member would make the
// comparison fail.
json::value version(std::int64_t v)
{
    return json::object {{"version", v}};
}

TEST_F(EventStreamTest, OpensWithRetryThenReadyAndNoLength)
{
    EventStream stream(server.port(), ann.accessToken);
    ASSERT_EQ(stream.status, 200) << stream.body;
    EXPECT_EQ(stream.header("content-type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ(stream.header("cache-control"), "no-cache");
    EXPECT_EQ(stream.header("x-accel-buffering"), "no");
    // With neither a length nor chunked encoding, the body lasts until the connection closes, as
    // an open-ended stream needs.
    EXPECT_FALSE(stream.hasHeader("content-length"));
    EXPECT_FALSE(stream.hasHeader("transfer-encoding"));

    const auto retry = stream.next();
    ASSERT_TRUE(retry);
    // The delay in milliseconds that a client waits before it reconnects.
    EXPECT_EQ(retry->retry, "3000");
    EXPECT_TRUE(retry->event.empty());
    const auto ready = stream.next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->event, "ready");
    // An event without an id leaves the client's last event id as it was, so a reconnect still
    // names the last real change.
    EXPECT_TRUE(ready->id.empty());
    EXPECT_EQ(ready->json(), version(0)); // nothing has happened to the account yet

    ASSERT_EQ(http.post("/api/v1/tasks", toJson({{"title", "写周报"}}), ann.accessToken).status, 200);
    const auto change = stream.next();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->event, "tasks");
    // The id sent to the client is the account's version itself, which is what makes it usable for
    // resuming.
    EXPECT_EQ(position().version, std::stoll(change->id));
}

TEST_F(EventStreamTest, ResumesWithWhatFollowedTheLastEventThenReady)
{
    const auto ids = writeTasks(3);
    ASSERT_EQ(ids.size(), 3U);

    auto resumed = resume(ids[0]);
    ASSERT_EQ(resumed.status, 200);
    const auto blocks = resumed.untilReady();
    // Three events were written and the first was already seen, so the opening is retry, the
    // second, the third and ready.
    ASSERT_EQ(blocks.size(), 4U);
    EXPECT_EQ(blocks[0].retry, "3000");
    EXPECT_EQ(blocks[1].id, ids[1]);
    EXPECT_EQ(blocks[2].id, ids[2]);
    EXPECT_EQ(blocks[3].json(), version(std::stoll(ids[2])));

    // Resumed at the newest: nothing to replay; and the stream then goes on as usual.
    auto current = resume(ids[2]);
    const auto opening = current.untilReady();
    // Just retry and ready.
    ASSERT_EQ(opening.size(), 2U);
    EXPECT_EQ(opening[1].json(), version(std::stoll(ids[2])));
    ASSERT_EQ(http.post("/api/v1/task-lists", toJson({{"name", "工作"}}), ann.accessToken).status, 200);
    const auto next = current.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->event, "lists");
    EXPECT_GT(std::stoll(next->id), std::stoll(ids[2]));
}

TEST_F(EventStreamTest, AnIdItCannotResumeFromResets)
{
    const auto ids = writeTasks(2);
    const std::int64_t newest = std::stoll(ids[1]);
    // Expects exactly retry, reset and ready. Nothing is replayed, and both events give the
    // present version, from which the client can go on after reloading. The reset has no id of its
    // own.
    const auto expectReset = [&](const std::string &lastEventId, std::int64_t now) {
        SCOPED_TRACE("Last-Event-ID: " + lastEventId);
        auto stream = resume(lastEventId);
        ASSERT_EQ(stream.status, 200);
        const auto blocks = stream.untilReady();
        ASSERT_EQ(blocks.size(), 3U);
        EXPECT_EQ(blocks[1].event, "reset");
        EXPECT_TRUE(blocks[1].id.empty());
        EXPECT_EQ(blocks[1].json(), version(now));
        EXPECT_EQ(blocks[2].json(), version(now));
    };
    // Not a number, negative, in exponent form, ahead of the newest event, and too long for 64
    // bits: each must lead to a reset, not to an error status.
    for (const std::string &garbled : {std::string("abc"), std::string("-1"), std::string("1e3"),
             std::to_string(newest + 1000), std::string("123456789012345678901234567890")}) {
        expectReset(garbled, newest);
    }

    // A day later the maintenance pass prunes them: the first can no longer be resumed from,
    // the newest (nothing missed after it) still can.
    server.clock.advanceMs(25 * kHourMs);
    server.service().runOnLoop([&](Env &) { server.service().runMaintenance(); });
    // With both events pruned, the floor rises to the newest version. The first id now lies below
    // the floor and resets; the second equals it, so nothing was missed and it still resumes.
    EXPECT_EQ(position().floor, newest);
    ann = server.emailUser("ann@example.com"); // the access token expired meanwhile
    expectReset(ids[0], newest);
    auto atNewest = resume(ids[1]);
    EXPECT_EQ(atNewest.untilReady().size(), 2U);
}

TEST_F(EventStreamTest, AnAccountKeepsItsNewestThousandEventsAndAResumeReplaysThemAll)
{
    // More than events::kMaxKept, so that maintenance has something to drop. The events are fresh,
    // so here their number and not their age decides.
    constexpr int kWritten = 1005;
    server.service().runOnLoop([&](Env &env) {
        for (int i = 0; i < kWritten; ++i) {
            events::notificationsChanged(env, ann.userId);
        }
    });
    const auto before = position();
    server.service().runOnLoop([&](Env &) { server.service().runMaintenance(); });
    const auto after = position();
    // Pruning removes old events but must not turn the version back, or clients would hold ids
    // from the future.
    EXPECT_EQ(after.version, before.version);
    std::int64_t kept = 0;
    server.service().runOnLoop([&](Env &env) {
        // The oldest event kept must lie above the floor. Parameters are bound from 1, while
        // result columns are read from 0.
        auto count = env.db.prepare("SELECT COUNT(*), MIN(id) FROM account_events WHERE user_id = ?");
        count.bind(1, ann.userId).step();
        kept = count.getInt(0);
        EXPECT_GT(count.getInt(1), after.floor);
    });
    EXPECT_EQ(kept, events::kMaxKept);

    // One below the floor: the event at the floor itself would be missing from a replay, so the
    // stream resets. Index 1 is the block after retry.
    auto tooOld = resume(std::to_string(after.floor - 1));
    EXPECT_EQ(tooOld.untilReady().at(1).event, "reset");
    // A thousand events at once are more than a slow reader may leave unsent, yet a resume is
    // no slow reader.
    auto all = resume(std::to_string(after.floor));
    const auto blocks = all.untilReady(10s);
    EXPECT_EQ(eventsOnly(blocks).size(), static_cast<std::size_t>(events::kMaxKept));
    EXPECT_EQ(blocks.back().json(), version(after.version));
}

TEST(EventStreamBoundsTest, TooManyStreamsPerAccountOrInAllAreRefused)
{
    struct Case {
        const char *name;
        std::size_t perAccount;
        std::size_t total;
        int status;
        const char *message;
    };
    // Each case puts just one limit within reach of the third stream: two per account with room
    // for 100 in all, then two in all with room for ten per account.
    const Case cases[] = {
        {"per account", 2, 100, 429, "实时连接过多，请关闭部分窗口或设备后重试"},
        {"in all", 10, 2, 503, "服务繁忙，请稍后重试"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestServerOptions options;
        options.events.perAccount = c.perAccount;
        options.events.total = c.total;
        // A new server for each case, since the limits are handed over when it is built.
        TestServer server(options);
        const Login ann = server.guest("ann-device");
        std::vector<std::unique_ptr<EventStream>> open;
        // Fills the limit. Reading up to ready makes sure that both streams are fully open before
        // the third is tried.
        for (int i = 0; i < 2; ++i) {
            open.push_back(std::make_unique<EventStream>(server.port(), ann.accessToken));
            ASSERT_EQ(open.back()->status, 200);
            ASSERT_FALSE(open.back()->untilReady().empty());
        }
        EventStream refused(server.port(), ann.accessToken);
        EXPECT_EQ(refused.status, c.status);
        // A refusal is an ordinary JSON reply, with the HTTP status repeated in its code member.
        const auto envelope = json::parse(refused.body);
        EXPECT_EQ(envelope.at("code"), c.status);
        EXPECT_EQ(envelope.at("message"), c.message);

        // A stream whose client went frees its place.
        open.front()->close();
        // The service notices the closed connection only after a while, so admission is tried up
        // to 50 times with 20 ms between, about a second of waiting in all.
        bool admitted = false;
        for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
            EventStream again(server.port(), ann.accessToken);
            admitted = again.status == 200;
            if (!admitted) {
                std::this_thread::sleep_for(20ms);
            }
        }
        EXPECT_TRUE(admitted);
    }
}

TEST_F(EventStreamTest, RefusesWhatEveryCallRefuses)
{
    const auto expect401 = [&](const std::string &token, const char *message) {
        EventStream stream(server.port(), token);
        EXPECT_EQ(stream.status, 401);
        EXPECT_EQ(json::parse(stream.body).at("message"), message);
    };
    expect401("", "请先登录");
    expect401("not-a-token", "登录已过期，请重新登录");
    // One second past an hour, enough for the access token to expire. It then gets the same
    // message as a token that was never valid.
    server.clock.advanceMs(kHourMs + 1000);
    expect401(ann.accessToken, "登录已过期，请重新登录");
}

TEST_F(EventStreamTest, AnEndedSessionEndsItsOwnStreamsOnly)
{
    struct Case {
        const char *name;
        // Ends the first session; the second one is the caller's.
        std::function<void(const Login &first, const Login &second)> end;
    };
    const Case cases[] = {{"revoked from the device list",
                              [&](const Login &first, const Login &second) {
                                  const auto listed = http.get("/api/v1/auth/sessions", first.accessToken);
                                  // Asked with the first session's token, so the current session
                                  // is the first one; the second then revokes it by that id.
                                  const std::string id(listed.data().at("currentSessionId").as_string());
                                  EXPECT_EQ(http.del("/api/v1/auth/sessions/" + id, second.accessToken).status, 200);
                              }},
        {"all others ended",
            [&](const Login &, const Login &second) {
                EXPECT_EQ(http.del("/api/v1/auth/sessions/others", second.accessToken).status, 200);
            }},
        {"its refresh token presented again after rotating", [&](const Login &first, const Login &) {
             EXPECT_EQ(http.post("/api/v1/auth/refresh", toJson({{"refreshToken", first.refreshToken}})).status, 200);
             // The first refresh replaced the token, and within the grace period the old one may
             // still be presented. One second beyond it, the old token is refused and its session
             // ends.
             server.clock.advanceMs(sessions::kRenewalGraceMs + 1000);
             EXPECT_EQ(http.post("/api/v1/auth/refresh", toJson({{"refreshToken", first.refreshToken}})).status, 401);
         }}};
    // The account's streams hear of every ended session; this one's, by its id.
    const auto endOf = [](EventStream &stream, const std::string &sessionId) -> std::optional<SseBlock> {
        // Skips the ends of other sessions. The call that ends all others can also end the
        // fixture's own session and the one left over from the previous round, and their events
        // may come first.
        while (auto block = stream.nextOf("session")) {
            if (block->json().at("sessionId") == json::value(sessionId)) {
                return block;
            }
        }
        return std::nullopt;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Login first;
        Login second;
        std::string firstSession;
        // Two new sessions of the same account for each round, since the round ends the first of
        // them.
        server.service().runOnLoop([&](Env &env) {
            const auto a = sessions::create(env, ann.userId, "laptop", "笔记本");
            const auto b = sessions::create(env, ann.userId, "phone", "手机");
            first = {a.accessToken, a.refreshToken, ann.userId};
            second = {b.accessToken, b.refreshToken, ann.userId};
            firstSession = a.sessionId;
        });
        EventStream ending(server.port(), first.accessToken);
        EventStream staying(server.port(), second.accessToken);
        ASSERT_FALSE(ending.untilReady().empty());
        ASSERT_FALSE(staying.untilReady().empty());

        c.end(first, second);
        const auto last = endOf(ending, firstSession);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->json().at("ended"), true);
        // The order is checked in two steps: no further block after the session's own end, then
        // the connection itself closes.
        EXPECT_FALSE(ending.next(300ms)) << "anything after its own end";
        EXPECT_TRUE(ending.endsWithin(3s)) << "the stream of the ended session stays open";

        // The other session's stream must hear of the end too, and must still deliver a task
        // written afterwards.
        EXPECT_TRUE(endOf(staying, firstSession));
        EXPECT_EQ(http.post("/api/v1/tasks", toJson({{"title", "还在"}}), second.accessToken).status, 200);
        EXPECT_TRUE(staying.nextOf("tasks")) << "the other session's stream ended too";
    }
}

TEST_F(EventStreamTest, AStreamOutlivesItsAccessToken)
{
    EventStream stream(server.port(), ann.accessToken);
    ASSERT_FALSE(stream.untilReady().empty());
    server.clock.advanceMs(2 * kHourMs);
    std::string renewed;
    // Two hours on, ann's own access token has expired, so the write needs a new session. The open
    // stream was admitted with the old token and must still deliver the event.
    server.service().runOnLoop(
        [&](Env &env) { renewed = sessions::create(env, ann.userId, "phone", "手机").accessToken; });
    ASSERT_EQ(http.post("/api/v1/tasks", toJson({{"title", "两小时后"}}), renewed).status, 200);
    EXPECT_TRUE(stream.nextOf("tasks"));
}

TEST_F(EventStreamTest, AClientThatStopsReadingIsClosed)
{
    // A small receive buffer makes the client's side fill up early, so unsent data piles up in the
    // service.
    EventStream stalled(server.port(), ann.accessToken, {.receiveBuffer = 4096});
    ASSERT_EQ(stalled.status, 200);
    // Big events (a thousand task ids each), far beyond what socket buffers take in.
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        // An id is 33 characters long, so a thousand make about 33 kB per event, and 200 events
        // about 6.6 MB.
        ids.push_back("task-" + std::to_string(1'000'000'000'000LL + i) + "-with-a-long-id");
    }
    constexpr int kEvents = 200;
    server.service().runOnLoop([&](Env &env) {
        for (int i = 0; i < kEvents; ++i) {
            events::tasksChanged(env, ann.userId, ids);
        }
    });
    std::size_t produced = 0;
    server.service().runOnLoop([&](Env &env) {
        // Adds up the data of the stored events from the beginning, without the stream's framing.
        // Having received less than this proves that the client was cut off before it got
        // everything.
        for (const auto &event : events::after(env, ann.userId, 0, kEvents)) {
            produced += event.data.size();
        }
    });
    // The service's side first: the client's small receive window drains what was in flight
    // slowly on a loaded machine, so its end of the socket may come well after the close.
    EXPECT_TRUE(eventually([&] { return openStreams() == 0; }, 10s)) << "a stream nobody reads stays open";
    EXPECT_TRUE(stalled.endsWithin(60s)) << "the closed stream's socket never ends";
    EXPECT_LT(stalled.received, produced);
}

TEST(EventStreamHeartbeatTest, AQuietStreamGetsACommentEachInterval)
{
    TestServerOptions options;
    // Short, so that several heartbeats fit into the test. It is measured in real time, not by the
    // server's clock.
    options.events.heartbeat = 200ms;
    TestServer server(options);
    const Login ann = server.guest("ann-device");
    EventStream stream(server.port(), ann.accessToken);
    ASSERT_FALSE(stream.untilReady().empty());
    auto last = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        const auto ping = stream.next(2s);
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->comment, "ping");
        EXPECT_TRUE(ping->event.empty());
        const auto now = std::chrono::steady_clock::now();
        // Slightly under the 200 ms interval, because the time is taken when a block is read,
        // which may lag behind its sending and make the measured gap shorter.
        EXPECT_GE(now - last, 190ms) << "a heartbeat before the silence was long enough";
        last = now;
    }
    // An event is news enough: the next heartbeat waits for silence after it.
    ASSERT_EQ(server.client().post("/api/v1/tasks", toJson({{"title", "有消息"}}), ann.accessToken).status, 200);
    const auto change = stream.next(2s);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->event, "tasks");
    const auto changed = std::chrono::steady_clock::now();
    const auto ping = stream.next(2s);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->comment, "ping");
    // If the heartbeat ran on a fixed beat, it could follow the event almost at once. The margin
    // is wider here than above, to allow for the delay in reading the event.
    EXPECT_GE(std::chrono::steady_clock::now() - changed, 150ms);
}

} // namespace
} // namespace corvane::test
