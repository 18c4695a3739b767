/*
 * Checks the answer cache twice: alone, through put, find and forgetUser, and behind the running
 * service, through task lists fetched over HTTP. The service tests share a fixture with 100 tasks
 * and a budget of 1 MiB, and add up the cache figures of all lanes.
 */
#include "http/AnswerCache.h"
#include "support/TestServer.h"

#include <fstream>

namespace corvane::test {
namespace {

namespace json = boost::json;

// Gives an answer of the chosen size whose second copy is empty, so its body alone sets its
// weight.
http::AnswerCache::Answer answerOf(std::size_t bytes)
{
    return {std::string(bytes, 'x'), {}};
}

TEST(AnswerCacheUnitTest, StaysInBudgetDroppingTheLeastRecentFirst)
{
    http::AnswerCache cache(4 * 1024);
    cache.put("u1", "a", answerOf(1000));
    cache.put("u1", "b", answerOf(1000));
    cache.put("u2", "a", answerOf(1000));
    ASSERT_NE(cache.find("u1", "a"), nullptr); // now the most recent
    // The four bodies make 4000 of the 4096 bytes, so something is dropped only if the cache also
    // counts more than 96 bytes of keys and bookkeeping. The find above renewed u1's "a", leaving
    // u1's "b" as the oldest.
    cache.put("u2", "b", answerOf(1000));
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_NE(cache.find("u1", "a"), nullptr);
    EXPECT_EQ(cache.find("u1", "b"), nullptr);
    EXPECT_NE(cache.find("u2", "b"), nullptr);
}

TEST(AnswerCacheUnitTest, CountsBothCopiesReplacesAndForgets)
{
    http::AnswerCache cache(64 * 1024);
    cache.put("u1", "a", {std::string(1000, 'x'), std::string(500, 'z')});
    const std::size_t both = cache.bytes();
    // 1000 plain bytes and 500 of the second copy; a lower bound, since the cache may add its own
    // overhead.
    EXPECT_GE(both, 1500U);
    cache.put("u1", "a", answerOf(100)); // same key: replaced, not added
    EXPECT_EQ(cache.size(), 1U);
    EXPECT_LT(cache.bytes(), both);
    cache.put("u2", "a", answerOf(100));
    cache.forgetUser("u1");
    EXPECT_EQ(cache.find("u1", "a"), nullptr);
    EXPECT_NE(cache.find("u2", "a"), nullptr);
    cache.forgetUser("u2");
    // Exactly zero: any remainder would mean that replacing or forgetting had miscounted, and the
    // budget would shrink over time.
    EXPECT_EQ(cache.bytes(), 0U);
}

TEST(AnswerCacheUnitTest, AnAnswerLargerThanTheBudgetIsNotKept)
{
    http::AnswerCache cache(1024);
    cache.put("u1", "a", answerOf(100));
    // 5000 bytes can never fit in 1024, so the cache must refuse the answer without first emptying
    // itself to make room; "a" has to survive.
    cache.put("u1", "big", answerOf(5000));
    EXPECT_EQ(cache.find("u1", "big"), nullptr);
    EXPECT_NE(cache.find("u1", "a"), nullptr);
}

std::size_t residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // A line such as "VmRSS:   12345 kB" loses its first 6 characters; stoul then skips
            // the blanks and stops at the unit, giving 12345. Without such a line the function
            // returns 0.
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

class AnswerCacheTest : public ::testing::Test {
protected:
    static TestServerOptions smallBudget()
    {
        TestServerOptions options;
        options.answerCacheBytes = 1024 * 1024;
        return options;
    }

    void SetUp() override
    {
        login = server.guest("cache-device");
        // With 400 bytes in each description, a full list carries over 40,000 bytes, enough for a
        // few dozen answers to press on the budget.
        const std::string description(400, 'd');
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(http.post("/api/v1/tasks",
                              toJson({{"title", "任务 " + std::to_string(i)}, {"description", description}}),
                              login.accessToken)
                          .status,
                200);
        }
    }

    std::pair<std::size_t, std::size_t> cacheFigures()
    {
        // Over all lanes, each holding its share of the budget.
        std::pair<std::size_t, std::size_t> figures;
        for (std::size_t lane = 0; lane < server.service().lanes(); ++lane) {
            // The lambda adds to a local by reference, so this relies on runOnLane returning only
            // after it has run. Visiting lanes one after another also keeps the sums free of
            // races.
            server.service().runOnLane(lane, [&](Env &) {
                figures.first += server.service().app(lane).answerCache().bytes();
                figures.second += server.service().app(lane).answerCache().size();
            });
        }
        return figures;
    }

    // Members are initialised in this order, so server must stand before http, which connects to
    // its port.
    TestServer server {smallBudget()};
    HttpClient http = server.client();
    Login login;
};

TEST_F(AnswerCacheTest, JunkParametersShareOneEntryAndMemoryStaysBounded)
{
    const auto first = http.get("/api/v1/tasks?limit=1000", login.accessToken);
    ASSERT_EQ(first.status, 200);
    const std::size_t before = residentKiB();
    for (int i = 0; i < 1000; ++i) {
        // Only the unknown parameter z changes, so all 1000 requests ask for the same page and
        // must share its entry.
        const auto reply = http.get("/api/v1/tasks?limit=1000&z=" + std::to_string(i), login.accessToken);
        ASSERT_EQ(reply.rawBody, first.rawBody) << i;
    }
    const auto [bytes, entries] = cacheFigures();
    EXPECT_EQ(entries, server.service().lanes()) << "one entry on each lane";
    EXPECT_LE(bytes, 1024U * 1024U);
    // Kept per exact address these were some 60 MB.
    EXPECT_LT(residentKiB() - before, 24U * 1024U);
}

TEST_F(AnswerCacheTest, DistinctPagesStayWithinTheByteBudget)
{
    // Offset n leaves 100 - n tasks, from 100 down to 1. That is 5050 tasks over all pages, or
    // 2,020,000 bytes of descriptions against a budget of 1,048,576, so some pages must have been
    // dropped; the lower bound of 10 shows that the cache still keeps a useful number.
    for (int offset = 0; offset < 100; ++offset) {
        const auto reply = http.get("/api/v1/tasks?limit=1000&offset=" + std::to_string(offset), login.accessToken);
        ASSERT_EQ(reply.status, 200);
        ASSERT_EQ(reply.data().as_array().size(), 100U - offset);
    }
    const auto [bytes, entries] = cacheFigures();
    EXPECT_LE(bytes, 1024U * 1024U);
    EXPECT_GT(entries, 10U);
    EXPECT_LT(entries, 100U);
    // Equal values in other spellings are the same page.
    EXPECT_EQ(http.get("/api/v1/tasks?offset=0&limit=1000", login.accessToken).rawBody,
        http.get("/api/v1/tasks?limit=1000", login.accessToken).rawBody);
}

TEST_F(AnswerCacheTest, AWriteStillDropsTheUsersKeptAnswers)
{
    const auto before = http.get("/api/v1/tasks?limit=1000", login.accessToken);
    ASSERT_EQ(http.post("/api/v1/tasks", toJson({{"title", "新任务"}}), login.accessToken).status, 200);
    // The junk parameter leads to the same entry as the first read, so a list kept from before the
    // write would show up here as a missing task.
    const auto after = http.get("/api/v1/tasks?limit=1000&junk=1", login.accessToken);
    EXPECT_EQ(after.data().as_array().size(), before.data().as_array().size() + 1);
}

} // namespace
} // namespace corvane::test
