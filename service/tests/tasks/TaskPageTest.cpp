/*
 * Checks that reading tasks page by page yields each one once, in a stable order, even while tasks
 * change between requests. The walk helper follows nextCursor from page to page and collects
 * titles, and a callback lets a test edit tasks halfway through. The fixture's clock is moved by
 * hand, so tests decide which tasks share a creation or deletion time and which do not. Offset
 * paging, the trash and refused queries are covered as well.
 */
#include "support/TestServer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace corvane::test {
namespace {

namespace json = boost::json;

// Percent-encodes just the three characters it tests for, by splitting the byte into two hex
// digits: ':' is 0x3A, so the high half gives 3, the low half gives A, and the result is %3A.
// Anything else, including '&' and '%', passes through unchanged, so it suits cursors but not
// arbitrary text.
std::string encoded(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == ':' || c == '~' || c == '+') {
            static const char *const kHex = "0123456789ABCDEF";
            out += '%';
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

class TaskPageTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");

    // The body is taken by value so the title can be added to it. A title already in the body is
    // overwritten.
    std::string create(const std::string &title, json::object body = {})
    {
        body["title"] = title;
        const auto reply = http.post("/api/v1/tasks", toJson(body), ann.accessToken);
        EXPECT_EQ(reply.status, 200) << reply.message();
        return std::string(reply.data().at("id").as_string());
    }
    // An empty token stands for Ann, so this cannot send a request without a login. A refused
    // request fails the test and gives an empty object, on which titles() would throw for want of
    // the tasks key.
    json::object page(const std::string &path, const std::string &query, const std::string &token = "")
    {
        const auto reply = http.get("/api/v1" + path + "?" + query, token.empty() ? ann.accessToken : token);
        EXPECT_EQ(reply.status, 200) << path << '?' << query << ": " << reply.message();
        return reply.status == 200 ? reply.data().as_object() : json::object();
    }
    static std::vector<std::string> titles(const json::object &page)
    {
        std::vector<std::string> out;
        for (const auto &task : page.at("tasks").as_array()) {
            out.emplace_back(task.at("title").as_string());
        }
        return out;
    }
    // The number of pages is kept beside the titles so that a test can notice a needless extra
    // request.
    struct Walked {
        std::vector<std::string> titles;
        int pages = 0;
    };
    // Every title of a walk, `limit` at a time; `between` runs after each page but the last.
    Walked walk(
        const std::string &path, const std::string &query, int limit, const std::function<void(int)> &between = {})
    {
        // The cursor starts empty and is left out of the first request. After that each request
        // carries the one from the previous answer, encoded because it goes into the query string.
        Walked walked;
        std::string cursor;
        for (;;) {
            const auto answer = page(
                path, query + "&limit=" + std::to_string(limit) + (cursor.empty() ? "" : "&cursor=" + encoded(cursor)));
            ++walked.pages;
            for (auto &title : titles(answer)) {
                walked.titles.push_back(std::move(title));
            }
            // A missing or null nextCursor ends the walk. The page limit stops a cursor that never
            // runs out: the walk returns after the 101st page instead of hanging the test.
            if (walked.pages > 100 || !answer.contains("nextCursor") || answer.at("nextCursor").is_null()) {
                return walked;
            }
            cursor = std::string(answer.at("nextCursor").as_string());
            if (between) {
                // Runs once the next cursor is already in hand, so edits made here fall between
                // two pages. Pages are numbered from 1.
                between(walked.pages);
            }
        }
    }
};

TEST_F(TaskPageTest, AWalkMeetsEveryTaskOnceByCreationAndStopsWithoutAnEmptyPage)
{
    // Equal times and orders: the id alone tells the tasks apart.
    for (int i = 0; i < 4; ++i) {
        create("同时" + std::to_string(i), {{"order", 1}});
    }
    server.clock.advanceMs(1000);
    // An order of -5 would put this task first if the walk followed order. It is expected fifth,
    // after the four created a second earlier.
    create("稍后", {{"order", -5}});
    server.clock.advanceMs(1000);
    create("最后", {{"order", 1}});

    const auto walked = walk("/tasks/page", "state=", 2);
    // Six tasks, two at a time, fill exactly three pages. The third is full, yet it must already
    // say that nothing follows; otherwise a fourth, empty page would be read.
    EXPECT_EQ(walked.pages, 3);
    ASSERT_EQ(walked.titles.size(), 6U);
    // Six titles that are also six distinct titles means none was repeated and none left out. The
    // order of the first four is not spelled out, because it depends on their ids.
    EXPECT_EQ(std::set<std::string>(walked.titles.begin(), walked.titles.end()).size(), 6U);
    EXPECT_EQ(walked.titles[4], "稍后");
    EXPECT_EQ(walked.titles[5], "最后");
    // A walk one page at a time gives the same order as any other page size.
    EXPECT_EQ(walk("/tasks/page", "state=", 1).titles, walked.titles);
    EXPECT_EQ(walk("/tasks/page", "state=", 1000).titles, walked.titles);
}

TEST_F(TaskPageTest, OpenAndDoneAreWalkedApart)
{
    for (const char *title : {"一", "二", "三", "四", "五"}) {
        const auto id = create(title);
        if (std::string_view(title) == "二" || std::string_view(title) == "四") {
            http.patch("/api/v1/tasks/" + id, toJson({{"taskState", "done"}}), ann.accessToken);
        } else if (std::string_view(title) == "五") {
            http.patch("/api/v1/tasks/" + id, toJson({{"taskState", "cancelled"}}), ann.accessToken);
        }
        // Gives every task its own creation time, so the expected order does not hang on ids.
        server.clock.advanceMs(10);
    }
    // The cancelled task 五 is walked with the open ones; only done tasks are kept apart.
    EXPECT_EQ(walk("/tasks/page", "state=open", 2).titles, (std::vector<std::string> {"一", "三", "五"}));
    EXPECT_EQ(walk("/tasks/page", "state=done", 2).titles, (std::vector<std::string> {"二", "四"}));
    EXPECT_EQ(walk("/tasks/page", "state=", 2).titles.size(), 5U);
}

TEST_F(TaskPageTest, ChangesBetweenPagesNeitherRepeatNorSkipTheTasksThatStay)
{
    std::map<std::string, std::string> ids;
    for (const char *title : {"a", "b", "c", "d", "e", "f"}) {
        ids[title] = create(title);
        server.clock.advanceMs(10);
    }
    const auto walked = walk("/tasks/page", "state=open", 2, [&](int page) {
        // The edits must happen once, after the first page. Later calls return at once, or g would
        // be added again.
        if (page != 1) {
            return;
        }
        // After a and b: one unread task deleted, one moved to the front, one renamed, one added.
        http.del("/api/v1/tasks/" + ids["c"], ann.accessToken);
        http.patch("/api/v1/tasks/" + ids["f"], toJson({{"order", -100}}), ann.accessToken);
        http.patch("/api/v1/tasks/" + ids["d"], toJson({{"title", "d2"}}), ann.accessToken);
        create("g");
    });
    // The first page gave a and b. Then c is gone, d shows its new title, f keeps its place
    // because the walk goes by creation and not by order, and g comes last as the newest.
    EXPECT_EQ(walked.titles, (std::vector<std::string> {"a", "b", "d2", "e", "f", "g"}));
}

TEST_F(TaskPageTest, OffsetPagesOfEqualOrderAndTimeNeitherRepeatNorSkip)
{
    for (int i = 0; i < 7; ++i) {
        create("同序" + std::to_string(i), {{"order", 3}});
    }
    std::vector<std::string> paged;
    // Offsets 0, 3 and 6 give pages of three, three and one.
    for (int offset = 0; offset < 7; offset += 3) {
        const auto tasks
            = http.get("/api/v1/tasks?limit=3&offset=" + std::to_string(offset), ann.accessToken).data().as_array();
        for (const auto &task : tasks) {
            paged.emplace_back(task.at("id").as_string());
        }
    }
    // Order and creation time are equal for all seven, so the ids as read must already be sorted.
    auto sorted = paged;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(paged, sorted) << "ties go by id";
    EXPECT_EQ(std::set<std::string>(paged.begin(), paged.end()).size(), 7U);
}

TEST_F(TaskPageTest, TheTrashWalksNewestDeletionFirst)
{
    std::vector<std::string> ids;
    for (const char *title : {"一", "二", "三", "四", "五"}) {
        ids.push_back(create(title));
    }
    for (const auto &id : ids) {
        // Deletions are a second apart, with 五 deleted last. The creations all share one time, so
        // only the deletion time can produce the expected order.
        server.clock.advanceMs(1000);
        http.del("/api/v1/tasks/" + id, ann.accessToken);
    }
    const auto walked = walk("/tasks/trash/page", "state=", 2, [&](int page) {
        if (page == 1) {
            // 三 is restored before its page is read; the rest still come once each.
            http.post("/api/v1/tasks/" + ids[2] + "/restore", "", ann.accessToken);
        }
    });
    // The first page holds 五 and 四. With 三 restored, the second must go straight on to 二 and 一.
    EXPECT_EQ(walked.titles, (std::vector<std::string> {"五", "四", "二", "一"}));
}

TEST_F(TaskPageTest, RefusesWhatItCannotReadAndShowsNobodyElsesTasks)
{
    create("Ann 的任务");
    // Holds Ann's first task rather than a cursor; its id goes into a cursor built by hand below.
    const auto cursor = page("/tasks/page", "limit=1").at("tasks").at(0);
    // Covers an unknown state, a state in the wrong case, cursors without a '~', with an empty
    // half, with an unreadable time or with a quote in the id, and limits just outside 1 to 1000.
    // Both the task pages and the trash pages must refuse every one.
    const std::vector<std::string> refused {"state=all", "state=DONE", "cursor=garbage", "cursor=~x", "cursor=2026~",
        "cursor=2026-01-01T00:00:00.000Z~a'b", "cursor=" + std::string(50, '1') + "~x", "limit=0", "limit=1001"};
    for (const auto &query : refused) {
        for (const char *path : {"/api/v1/tasks/page?", "/api/v1/tasks/trash/page?"}) {
            const auto reply = http.get(path + query, ann.accessToken);
            EXPECT_EQ(reply.status, 400) << path << query;
        }
    }
    // Calls http directly, because page() would put Ann's token in place of the empty one.
    EXPECT_EQ(http.get("/api/v1/tasks/page", "").status, 401);

    // Bob walking from a cursor made of Ann's task still sees only his own.
    const auto bob = server.guest("bob-device");
    http.post("/api/v1/tasks", toJson({{"title", "Bob 的任务"}}), bob.accessToken);
    // A cursor is a time and an id joined by '~'. With 0000 as the time, Bob's task comes after
    // it, so he must get his own task, and Ann's id must not bring hers along.
    const std::string from = encoded("0000~" + std::string(cursor.at("id").as_string()));
    EXPECT_EQ(
        titles(page("/tasks/page", "cursor=" + from, bob.accessToken)), (std::vector<std::string> {"Bob 的任务"}));
    EXPECT_EQ(titles(page("/tasks/page", "limit=10", bob.accessToken)), (std::vector<std::string> {"Bob 的任务"}));
}

} // namespace
} // namespace corvane::test
