/*
 * Exercises the assistant's HTTP routes on a test server: the streamed draft, the chat that picks
 * an intent, the schedule and the per-minute limit. Requests mostly go through one helper that
 * sends the fixture's own token unless another is given. Streamed answers are split into events
 * and joined again before the draft is read, and the chat and schedule tests use the task routes
 * to set up or confirm their results.
 */
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "domain/assistant/AssistantText.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class AssistantEndpointTest : public ServiceTest {
protected:
    // An empty `as` means the fixture's account, so this helper cannot send an anonymous request;
    // the 401 check calls http.post itself.
    Reply post(const std::string &path, const json::value &body, const std::string &as = "")
    {
        return http.post("/api/v1/ai/" + path, toJson(body), as.empty() ? token : as);
    }

    // The `content` texts of an event stream, checking its framing on the way.
    static std::vector<std::string> contents(const Reply &reply)
    {
        // Events end with a blank line. For "data: A", blank line, "data: [DONE]", blank line, the
        // loop sees two events, parses the first and skips the marker.
        std::vector<std::string> out;
        const std::string &body = reply.rawBody;
        EXPECT_TRUE(body.ends_with("data: [DONE]\n\n")) << body;
        std::size_t start = 0;
        for (auto end = body.find("\n\n"); end != std::string::npos; end = body.find("\n\n", start)) {
            const std::string line = body.substr(start, end - start);
            // Steps over both newlines. The loop's next search begins here, so without this it
            // would find the same blank line forever.
            start = end + 2;
            EXPECT_TRUE(line.starts_with("data: ")) << line;
            if (line != "data: [DONE]") {
                // Six is the length of "data: ". What remains must be a JSON object with a string
                // `content`; anything else throws and fails the test.
                out.emplace_back(json::parse(line.substr(6)).at("content").as_string());
            }
        }
        return out;
    }

    // The base class is built before this initializer runs, so the server can already make the
    // account. gtest builds a new fixture object for each test.
    std::string token = server.emailUser("assistant@example.com").accessToken;
};

TEST_F(AssistantEndpointTest, OnlySignedInAccountsThatAreNotGuests)
{
    const std::string guest = server.guest("assistant-guest").accessToken;
    for (const char *path : {"parse/stream", "chat", "schedule"}) {
        // Carries the text field of both parse and chat, so one body can be sent to all three
        // paths and the refusal depends on the account.
        const json::object body {{"userInput", "明天开会"}, {"message", "帮我排一下"}};
        EXPECT_EQ(http.post(std::string("/api/v1/ai/") + path, toJson(body)).status, 401) << path;
        const auto refused = post(path, body, guest);
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.message(), "登录后即可使用 AI 助手") << path;
    }
}

TEST_F(AssistantEndpointTest, StreamsTheBuiltInDraftInSeveralPiecesEndingWithDone)
{
    const auto reply = post("parse/stream", {{"userInput", "下周三前整理竞品分析报告，重点看定价策略"}});
    ASSERT_EQ(reply.status, 200) << reply.rawBody;
    EXPECT_EQ(reply.header("content-type"), "text/event-stream; charset=utf-8");
    const auto pieces = contents(reply);
    // One piece need not be valid JSON by itself, which is why the pieces are joined before the
    // object is extracted.
    EXPECT_GT(pieces.size(), 3U);
    std::string text;
    for (const auto &piece : pieces) {
        text += piece;
    }
    const auto draft = assistanttext::extractObject(text);
    ASSERT_TRUE(draft) << text;
    // The title keeps only the task: the leading deadline and the remark after the comma are both
    // left out.
    EXPECT_EQ(draft->at("title"), "整理竞品分析报告");
    EXPECT_TRUE(draft->contains("dueDate"));
}

TEST_F(AssistantEndpointTest, RefusesBadInputWithTheFieldNamed)
{
    // The three bodies are a missing field, a number where text is expected, and an empty text.
    for (const auto &body : {json::object {}, json::object {{"userInput", 3}}, json::object {{"userInput", ""}}}) {
        const auto reply = post("parse/stream", body);
        EXPECT_EQ(reply.status, 400) << toJson(body);
        EXPECT_NE(reply.message().find("userInput"), std::string::npos) << reply.message();
    }
    // The context must be an object, so plain text is refused even though the message is good. The
    // next body has an object, but its one history entry has the role system and no content.
    EXPECT_EQ(post("chat", {{"message", "拆解写周报"}, {"context", "x"}}).status, 400);
    EXPECT_EQ(
        post("chat", {{"message", "拆解写周报"}, {"context", {{"messages", {{{"role", "system"}}}}}}}).status, 400);
    EXPECT_EQ(post("chat", json::object {}).status, 400);
}

TEST_F(AssistantEndpointTest, ChatBreakdownHangsTheStepsUnderOneParentTask)
{
    const json::object body {{"message", "帮我拆解准备Q2汇报PPT"},
        {"context",
            {{"messages", {{{"role", "user"}, {"content", "你好"}}, {{"role", "assistant"}, {"content", "在"}}}}}}};
    const auto first = post("chat", body);
    ASSERT_EQ(first.status, 200) << first.rawBody;
    ASSERT_EQ(first.data().at("success"), true);
    const auto &data = first.data().at("data");
    EXPECT_EQ(data.at("intent"), "breakdown");
    const auto &parent = data.at("result").at("parentTask");
    // The request words at the front of the message are cut off, leaving the thing to be done as
    // the title.
    EXPECT_EQ(parent.at("title"), "准备Q2汇报PPT");
    EXPECT_GE(data.at("result").at("subtasks").as_array().size(), 3U);
    const std::string parentId(parent.at("id").as_string());
    const auto task = http.get("/api/v1/tasks", token).data().as_array();
    // The answer holds at least three subtasks, yet the list has one entry, so the steps are not
    // listed as tasks of their own.
    ASSERT_EQ(task.size(), 1U);
    EXPECT_EQ(task[0].at("id").as_string(), parentId);

    // Asking again finds the same open task instead of adding another.
    const auto again = post("chat", body);
    EXPECT_EQ(again.data().at("data").at("result").at("parentTask").at("id").as_string(), parentId);
    EXPECT_EQ(http.get("/api/v1/tasks", token).data().as_array().size(), 1U);
}

TEST_F(AssistantEndpointTest, ChatAnswersDraftsAndSchedulesByIntent)
{
    const auto parse = post("chat", {{"message", "明天下午3点开会"}});
    EXPECT_EQ(parse.data().at("data").at("intent"), "parse");
    EXPECT_EQ(parse.data().at("data").at("result").at("title"), "开会");

    const auto schedule = post("chat", {{"message", "今天怎么安排"}});
    EXPECT_EQ(schedule.data().at("data").at("intent"), "schedule");
    const auto &mapped = schedule.data().at("data").at("result").at("mapped").as_object();
    // Three entries together with the three names checked below mean exactly these levels and no
    // others.
    EXPECT_EQ(mapped.size(), 3U);
    for (const char *level : {"L4", "L3", "L2"}) {
        EXPECT_TRUE(mapped.contains(level));
    }
}

TEST_F(AssistantEndpointTest, ScheduleTakesOpenTasksOnlyAndTheStoredProfile)
{
    // The id is copied into a string because the reply it is read from is a temporary that ends
    // with this statement.
    const auto create = [this](const json::object &task) {
        return std::string(http.post("/api/v1/tasks", toJson(task), token).data().at("id").as_string());
    };
    // Of the four tasks, the open high one should land in L4 and the open low one in L2. The
    // finished and the deleted ones are also high, so either would make L4 too long if it slipped
    // through.
    const std::string urgent = create({{"title", "紧急的事"}, {"importance", "high"}, {"duration", 30}});
    const std::string light = create({{"title", "顺手的事"}, {"importance", "low"}});
    const std::string done = create({{"title", "做完的事"}, {"importance", "high"}, {"taskState", "done"}});
    const std::string trashed = create({{"title", "删掉的事"}, {"importance", "high"}});
    ASSERT_EQ(http.del("/api/v1/tasks/" + trashed, token).status, 200);
    ASSERT_EQ(http.send("PUT", "/api/v1/ai/preferences",
                      toJson({{"chronotype", "early_bird"},
                          {"energySlots",
                              {{{"level", "L4"}, {"start", "07:00"}, {"end", "23:00"}, {"color", "#FF4D4F"}},
                                  {{"level", "L2"}, {"start", "20:00"}, {"end", "23:00"}, {"color", "#52C41A"}}}}}),
                      token, {})
                  .status,
        200);

    const auto reply = post("schedule", json::object {});
    ASSERT_EQ(reply.status, 200) << reply.rawBody;
    ASSERT_EQ(reply.data().at("success"), true);
    const auto &mapped = reply.data().at("data").at("mapped");
    ASSERT_EQ(mapped.at("L4").as_array().size(), 1U);
    EXPECT_EQ(mapped.at("L4").as_array()[0].at("id").as_string(), urgent);
    EXPECT_TRUE(mapped.at("L4").as_array()[0].as_object().contains("suggestedDueDate"));
    ASSERT_EQ(mapped.at("L2").as_array().size(), 1U);
    EXPECT_EQ(mapped.at("L2").as_array()[0].at("id").as_string(), light);
    EXPECT_TRUE(mapped.at("L3").as_array().empty());
    // Searches the whole answer, so the finished task may not turn up outside the mapped levels
    // either.
    EXPECT_EQ(toJson(reply.data()).find(done), std::string::npos);
}

TEST_F(AssistantEndpointTest, EachAccountIsLimitedPerMinute)
{
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(post("schedule", json::object {}).status, 200) << i;
    }
    // The twenty calls above went to schedule and this one goes to chat, so the routes share one
    // count per account. Call 21 is the first refused.
    const auto limited = post("chat", {{"message", "明天开会"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_FALSE(limited.header("retry-after").empty());
    // Bad input costs nothing, and another account has its own count.
    EXPECT_EQ(post("parse/stream", json::object {}).status, 400);
    EXPECT_EQ(post("schedule", json::object {}, server.emailUser("other@example.com").accessToken).status, 200);
    // Moves the test clock 61 seconds, one past the minute, so the count is free again without
    // really waiting.
    server.clock.advanceMs(61'000);
    EXPECT_EQ(post("schedule", json::object {}).status, 200);
}

} // namespace
} // namespace corvane::test
