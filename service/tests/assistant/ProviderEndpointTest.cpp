/*
 * Drives the assistant's HTTP endpoints end to end, with a scripted provider registered through
 * the administrator API. A test configures the fake, sends a member's request and compares what
 * the member receives with what the provider was sent. Streamed answers are read to their end and
 * split into JSON events, so relayed text, error lines and the closing marker can be checked
 * separately. The fake is a local of each test and has to be configured before the first assistant
 * call.
 */
#include <chrono>
#include <thread>

#include <boost/json/parse.hpp>

#include "assistant/FakeOpenAi.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

const std::string kKey = "sk-endpoint-7d6c5b4a3f2e";

// The assistant endpoints with a provider configured the way administrators do it.
class ProviderEndpointTest : public ServiceTest {
protected:
    void configure(const FakeOpenAi &fake) { useAsProvider(server, fake, kKey); }

    // The streamed answer read as its client reads it, to the end.
    Reply stream(const std::string &text)
    {
        // EventStream sends the request and reads the head of the answer. The events are read just
        // for a 200; otherwise the body it already holds is used, so a refused request can still
        // be printed in a failure message.
        EventStream answer(
            server.port(), token, {.target = "/api/v1/ai/parse/stream", .jsonBody = toJson({{"userInput", text}})});
        Reply reply;
        reply.status = answer.status;
        reply.headers = answer.headers;
        reply.rawBody = answer.status == 200 ? answer.readToEnd() : answer.body;
        return reply;
    }

    // Each data line's JSON, [DONE] excepted, after checking that it ends the body.
    static std::vector<json::value> events(const Reply &reply)
    {
        // Checked for each answer, so a stream that ends in an error must close with the marker
        // too.
        EXPECT_TRUE(reply.rawBody.ends_with("data: [DONE]\n\n")) << reply.rawBody;
        std::vector<json::value> out;
        std::size_t start = 0;
        // Events are separated by a blank line, hence the step of 2 past each match. For a body
        // with two deltas and the marker, the loop cuts three lines and returns two values;
        // substr(6) removes the "data: " prefix.
        for (auto end = reply.rawBody.find("\n\n"); end != std::string::npos; end = reply.rawBody.find("\n\n", start)) {
            const std::string line = reply.rawBody.substr(start, end - start);
            start = end + 2;
            if (line != "data: [DONE]") {
                out.push_back(json::parse(line.substr(6)));
            }
        }
        return out;
    }

    // Initialised after the base fixture is constructed, so the server is already there to sign
    // the member in.
    std::string token = server.emailUser("member@example.com").accessToken;
};

// Neither piece is valid JSON by itself, so each must travel as the string value of its own event.
// The key is expected in the provider's request and nowhere in the member's answer.
TEST_F(ProviderEndpointTest, RelaysTheProvidersPiecesAsTheyCame)
{
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":\"开会\"", ",\"tags\":[]}"}, true)};
    });
    configure(fake);
    const auto reply = stream("明天开会");
    ASSERT_EQ(reply.status, 200) << reply.rawBody;
    const auto lines = events(reply);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].at("content"), "{\"title\":\"开会\"");
    EXPECT_EQ(lines[1].at("content"), ",\"tags\":[]}");
    ASSERT_EQ(fake.requests().size(), 1U);
    EXPECT_EQ(fake.requests()[0].authorization, "Bearer " + kKey);
    EXPECT_EQ(json::parse(fake.requests()[0].body).at("model"), "fake-model");
    EXPECT_EQ(reply.rawBody.find(kKey), std::string::npos);
}

TEST_F(ProviderEndpointTest, ASlowProviderDoesNotHoldUpPasswordChecks)
{
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        // The delay comes before the script is returned, so the provider sends nothing at all for
        // the first 1.5 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":\"开会\"}"}, true)};
    });
    configure(fake);
    std::chrono::steady_clock::time_point streamed;
    std::thread slow([&] {
        EXPECT_EQ(stream("明天开会").status, 200);
        streamed = std::chrono::steady_clock::now();
    });
    // Gives the stream time to reach the provider. The sign-in then starts about 200 ms into the
    // 1500 ms delay, which leaves over a second for the password check to finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto signIn = http.post("/api/v1/auth/email/login-password",
        toJson({{"email", "member@example.com"}, {"password", "not-it"}, {"deviceId", "dev"}}));
    // Taken before join(), which would otherwise hide the difference by waiting for the stream.
    // The join also makes it sound to read the time written by the other thread.
    const auto checked = std::chrono::steady_clock::now();
    slow.join();
    EXPECT_EQ(signIn.status, 401);
    // The one password worker was free: the check did not wait for the model.
    EXPECT_LT(checked, streamed);
}

// The status was already sent as 200 when the provider broke off, so the failure can reach the
// client just as a line in the body. The log must name the provider for the operator, yet leave
// out its key.
TEST_F(ProviderEndpointTest, AProviderFailingMidStreamEndsWithAnErrorLineAndNoKeyInTheLog)
{
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":"}, false)};
    });
    configure(fake);
    testing::internal::CaptureStderr();
    const auto reply = stream("明天开会");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(reply.status, 200);
    const auto lines = events(reply);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].at("content"), "{\"title\":");
    EXPECT_NE(std::string(lines[1].at("error").as_string()).find("流式"), std::string::npos);
    EXPECT_NE(log.find("fake"), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos) << log;
    EXPECT_EQ(reply.rawBody.find(kKey), std::string::npos);
}

// The provider answers 500 to both the streamed and the plain request, and neither caller may
// notice. No piece had been relayed, so the built-in result can replace the whole answer.
TEST_F(ProviderEndpointTest, TheBuiltInEngineStandsInForAProviderThatGivesNothing)
{
    FakeOpenAi fake([](const FakeOpenAi::Request &) { return FakeOpenAi::Script {500, {"{\"error\":\"down\"}"}}; });
    configure(fake);
    testing::internal::CaptureStderr();
    const auto reply = stream("明天下午3点开会");
    const auto chat = http.post("/api/v1/ai/chat", toJson({{"message", "帮我拆解准备Q2汇报PPT"}}), token);
    testing::internal::GetCapturedStderr();
    std::string text;
    for (const auto &line : events(reply)) {
        // at() throws when the key is absent, so an error line among the events would fail the
        // test here.
        text += std::string(line.at("content").as_string());
    }
    EXPECT_EQ(json::parse(text).at("title"), "开会");
    ASSERT_EQ(chat.status, 200) << chat.rawBody;
    EXPECT_EQ(chat.data().at("data").at("result").at("parentTask").at("title"), "准备Q2汇报PPT");
}

// The model puts the title at the top level; the endpoint has to move it under parentTask and
// store it as a real task.
TEST_F(ProviderEndpointTest, ProviderBreakdownsGetAParentTask)
{
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200,
            FakeOpenAi::deltas(
                {"```json\n{\"title\":\"季度汇报\",\"subtasks\":[{\"title\":\"列提纲\",\"duration\":30}]}\n```"},
                true)};
    });
    configure(fake);
    const auto chat = http.post("/api/v1/ai/chat", toJson({{"message", "拆解季度汇报"}}), token);
    ASSERT_EQ(chat.status, 200) << chat.rawBody;
    const auto &result = chat.data().at("data").at("result");
    EXPECT_EQ(result.at("parentTask").at("title"), "季度汇报");
    EXPECT_EQ(result.at("subtasks").as_array().size(), 1U);
    const auto tasks = http.get("/api/v1/tasks", token).data().as_array();
    ASSERT_EQ(tasks.size(), 1U);
    // The listing holds one entry although there is a subtask, and its id ties the stored task to
    // the one in the chat answer.
    EXPECT_EQ(tasks[0].at("id"), result.at("parentTask").at("id"));
}

} // namespace
} // namespace corvane::test
