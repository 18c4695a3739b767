#include <chrono>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "app/OpenAiChatClient.h"
#include "assistant/FakeOpenAi.h"
#include "domain/AssistantText.h"

namespace corvane::test {
namespace {

namespace json = boost::json;
using assistant::ChatMessage;

const std::string kKey = "sk-test-5e1f0c9a8b7d";

class ProviderClientTest : public ::testing::Test {
protected:
    llmproviders::ChatProvider provider(const FakeOpenAi &fake) const
    {
        return {"fake", fake.baseUrl() + "/", kKey, "test-model", 0.3, 512};
    }

    // Whatever the client streams, with its end.
    std::pair<std::string, assistant::StreamEnd> run(const FakeOpenAi &fake)
    {
        std::string text;
        const auto end = client.stream(provider(fake), {{"system", "s"}, {"user", "明天开会"}},
            [&text](std::string_view piece) { text += piece; });
        return {text, end};
    }

    // Short time-outs so the silent provider is given up on quickly.
    app::OpenAiChatClient client {{.connectTimeoutMs = 500, .totalTimeoutMs = 800, .stallTimeoutSeconds = 1}};
};

TEST_F(ProviderClientTest, SendsAChatCompletionRequestAndRelaysTheDeltas)
{
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":", "\"开会\"", "}"}, true)};
    });
    std::vector<std::string> pieces;
    const auto end = client.stream(provider(fake), {{"system", "规则"}, {"user", "明天开会"}},
        [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_TRUE(end.ok) << end.error;
    EXPECT_EQ(pieces, (std::vector<std::string> {"{\"title\":", "\"开会\"", "}"}));

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].authorization, "Bearer " + kKey);
    const auto body = json::parse(requests[0].body);
    EXPECT_EQ(body.at("model"), "test-model");
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("max_tokens"), 512);
    EXPECT_DOUBLE_EQ(body.at("temperature").as_double(), 0.3);
    EXPECT_EQ(body.at("messages").as_array().size(), 2U);
    EXPECT_EQ(body.at("messages").at(1).at("content"), "明天开会");
}

TEST_F(ProviderClientTest, FailuresEndTheStreamWithAnErrorAndNeverShowTheKey)
{
    struct Case {
        const char *name;
        FakeOpenAi::Script script;
        bool anyPieces;
        const char *errorPart;
    };
    const std::vector<Case> cases = {
        {"stops mid-stream", {200, FakeOpenAi::deltas({"{\"ti", "tle\""}, false)}, true, "流式响应中断"},
        {"never answers", {200, {}, true}, false, "超时"},
        {"refuses", {401, {R"({"error":{"message":"bad key )" + kKey + R"("}})"}}, false, "暂时不可用"},
        {"error inside the stream",
            {200,
                {R"(data: {"error":{"message":"quota"}})"
                 "\n\n"}},
            false, "暂时不可用"},
    };
    for (const auto &[name, script, anyPieces, errorPart] : cases) {
        FakeOpenAi fake([&script](const FakeOpenAi::Request &) { return script; });
        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        const auto [text, end] = run(fake);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(end.ok) << name;
        EXPECT_NE(end.error.find(errorPart), std::string::npos) << name << ": " << end.error;
        EXPECT_EQ(end.pieces > 0, anyPieces) << name;
        EXPECT_LT(elapsed, std::chrono::seconds(3)) << name;
        EXPECT_EQ(log.find(kKey), std::string::npos) << name << ": " << log;
        EXPECT_EQ(end.error.find(kKey), std::string::npos) << name;
    }
}

TEST_F(ProviderClientTest, KeysTravelOnlyOverHttpsOrToThisMachine)
{
    const llmproviders::ChatProvider plain {"lan", "http://192.0.2.10/v1", kKey, "m", 0.7, 100};
    testing::internal::CaptureStderr();
    const auto end = client.stream(plain, {{"user", "x"}}, [](std::string_view) {});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(end.ok);
    EXPECT_EQ(log.find(kKey), std::string::npos);
}

TEST_F(ProviderClientTest, ProviderEngineFallsBackBeforeTheFirstPieceButNotAfter)
{
    FakeOpenAi silent([](const FakeOpenAi::Request &) { return FakeOpenAi::Script {200, {}, true}; });
    assistant::ProviderEngine fallsBack(client, provider(silent));
    std::string text;
    testing::internal::CaptureStderr();
    const auto rescued
        = fallsBack.streamDraft("明天下午3点开会", 0, [&text](std::string_view piece) { text += piece; });
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rescued.ok);
    ASSERT_TRUE(assistanttext::extractObject(text));
    EXPECT_EQ(assistanttext::extractObject(text)->at("title"), "开会");

    FakeOpenAi broken([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":"}, false)};
    });
    assistant::ProviderEngine interrupted(client, provider(broken));
    testing::internal::CaptureStderr();
    const auto end = interrupted.streamDraft("明天开会", 0, [](std::string_view) {});
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(end.ok);
    EXPECT_EQ(end.pieces, 1U);
}

TEST_F(ProviderClientTest, ProviderBreakdownsAreCheckedAndFallBackWhenUnusable)
{
    const std::string answer
        = "好的：\n```json\n{\"title\":\"准备汇报\",\"subtasks\":[{\"title\":\"列提纲\",\"duration\":30,"
          "\"importance\":\"high\"},{\"title\":\"\"},{\"title\":\"做页面\",\"duration\":-5,"
          "\"importance\":\"urgent\"}]}\n```";
    FakeOpenAi good([&answer](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({answer.substr(0, 20), answer.substr(20)}, true)};
    });
    assistant::ProviderEngine engine(client, provider(good));
    const auto result = engine.breakdown("拆解准备汇报", {{"user", "之前的话"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(json::serialize(*result),
        R"({"parentTask":{"title":"准备汇报"},"subtasks":[{"title":"列提纲","duration":30,"importance":"high"},{"title":"做页面"}]})");
    EXPECT_EQ(json::parse(good.requests().at(0).body).at("messages").as_array().size(), 3U);

    FakeOpenAi chatty([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"我不太明白"}, true)};
    });
    assistant::ProviderEngine fallback(client, provider(chatty));
    const auto builtIn = fallback.breakdown("帮我拆解准备Q2汇报PPT", {});
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->at("parentTask").at("title"), "准备Q2汇报PPT");
}

} // namespace
} // namespace corvane::test
