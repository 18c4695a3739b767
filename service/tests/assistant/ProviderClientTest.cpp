/*
 * Exercises the streaming chat client, and the provider engine built on it, against scripted
 * loopback providers. Each call is started with a sink that collects pieces and fulfils a promise
 * when the end arrives, so the asynchronous work can be checked as a plain returned value. The
 * tests cover the request sent, the pieces relayed, the error an unusable answer leads to, the
 * fallback to a local result and the bound on concurrent calls. Several tests capture stderr
 * around a call to check that the API key stays out of the log or to keep expected errors out of
 * the test output.
 */
#include <chrono>
#include <future>
#include <memory>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "app/OpenAiChatClient.h"
#include "assistant/FakeOpenAi.h"
#include "domain/assistant/AssistantText.h"

namespace corvane::test {
namespace {

namespace json = boost::json;
using assistant::ChatMessage;

const std::string kKey = "sk-test-5e1f0c9a8b7d";

// What a call streamed, and how it ended.
struct Streamed {
    // Kept as separate pieces rather than one string, so tests can check that the boundaries the
    // provider chose survive the relay.
    std::vector<std::string> pieces;
    assistant::StreamEnd end;

    std::string text() const
    {
        std::string joined;
        for (const auto &piece : pieces) {
            joined += piece;
        }
        return joined;
    }
};

class ProviderClientTest : public ::testing::Test {
protected:
    // The slash added here makes the base URL end in "/v1/", while the request test expects the
    // path "/v1/chat/completions": the client has to join the two without doubling the slash.
    llmproviders::ChatProvider provider(const FakeOpenAi &fake) const
    {
        return {"fake", fake.baseUrl() + "/", kKey, "test-model", 0.3, 512};
    }

    // Starts a call through `start` with a sink of its own and waits for its end.
    static Streamed drain(const std::function<std::shared_ptr<assistant::ChatCall>(assistant::ChatSink)> &start)
    {
        // The sink's lambdas share ownership of the result and the promise, so a callback that
        // comes after the wait below has given up still finds both alive.
        auto streamed = std::make_shared<Streamed>();
        auto ended = std::make_shared<std::promise<void>>();
        const auto call = start({[streamed](std::string_view piece) { streamed->pieces.emplace_back(piece); },
            [streamed, ended](assistant::StreamEnd end) {
                streamed->end = std::move(end);
                ended->set_value();
            }});
        EXPECT_NE(call, nullptr);
        // A null call is a refusal whose sink may never be told of an end, so the wait is skipped
        // and the result stays empty. The 10 s bound turns a lost end callback into a test failure
        // instead of a hang.
        if (call != nullptr && ended->get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the call never ended";
        }
        return *streamed;
    }

    Streamed run(
        const FakeOpenAi &fake, const std::vector<ChatMessage> &messages = {{"system", "s"}, {"user", "明天开会"}})
    {
        return drain([&](assistant::ChatSink sink) { return client.start(provider(fake), messages, std::move(sink)); });
    }

    // Declared before the client that is built on it: members are destroyed in reverse order, so
    // the client goes first.
    app::HttpTransfers transfers;
    // The sink hears of a call on the transfers' thread here; the service hands it to its loop.
    // Short time-outs so the silent provider is given up on quickly.
    app::OpenAiChatClient client {transfers, [](std::function<void()> task) { task(); },
        {.connectTimeoutMs = 500, .totalTimeoutMs = 800, .stallTimeout = std::chrono::seconds(1)}};
};

// The deltas cut the JSON text at arbitrary places, one of them right after a colon. The client
// has to pass such fragments on untouched, without waiting for text that parses.
TEST_F(ProviderClientTest, SendsAChatCompletionRequestAndRelaysTheDeltas)
{
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":", "\"开会\"", "}"}, true)};
    });
    const auto streamed = run(fake, {{"system", "规则"}, {"user", "明天开会"}});
    EXPECT_TRUE(streamed.end.ok) << streamed.end.error;
    EXPECT_EQ(streamed.pieces, (std::vector<std::string> {"{\"title\":", "\"开会\"", "}"}));
    EXPECT_EQ(streamed.end.pieces, 3U);

    const auto requests = fake.requests();
    // An assertion rather than an expectation, since requests[0] is read next and would be out of
    // bounds if nothing had arrived.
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
    // Each row fails at a different stage: after two relayed deltas, before any answer, by HTTP
    // status, and by an error event inside a 200 answer. The refusal echoes the key in its body,
    // so a client that copied the provider's message into its log or its error would be caught.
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
        // Google Test allows one stderr capture at a time, so each round has to fetch its capture
        // before the next begins.
        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        const auto end = run(fake).end;
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(end.ok) << name;
        EXPECT_NE(end.error.find(errorPart), std::string::npos) << name << ": " << end.error;
        EXPECT_EQ(end.pieces > 0, anyPieces) << name;
        // The silent provider sets this bound: the fixture's total time-out is 800 ms, which
        // leaves room for slow machines while still catching a call that waits for the provider.
        EXPECT_LT(elapsed, std::chrono::seconds(3)) << name;
        EXPECT_EQ(log.find(kKey), std::string::npos) << name << ": " << log;
        EXPECT_EQ(end.error.find(kKey), std::string::npos) << name;
    }
}

// The base URL is plain HTTP to a host that is not loopback, unlike the fakes. The call still has
// to return a handle and report its failure through the sink, because drain() counts a null call
// as an error.
TEST_F(ProviderClientTest, KeysTravelOnlyOverHttpsOrToThisMachine)
{
    const llmproviders::ChatProvider plain {"lan", "http://192.0.2.10/v1", kKey, "m", 0.7, 100};
    testing::internal::CaptureStderr();
    const auto end = drain([&](assistant::ChatSink sink) {
        return client.start(plain, {{"user", "x"}}, std::move(sink));
    }).end;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(end.ok);
    EXPECT_EQ(log.find(kKey), std::string::npos);
}

// The first provider times out without a piece, so the engine can still answer by itself and the
// caller sees an ordinary success. The second has already delivered one piece; a local answer
// appended to that would give broken JSON, so the stream ends with an error instead.
TEST_F(ProviderClientTest, ProviderEngineFallsBackBeforeTheFirstPieceButNotAfter)
{
    FakeOpenAi silent([](const FakeOpenAi::Request &) { return FakeOpenAi::Script {200, {}, true}; });
    assistant::ProviderEngine fallsBack(client, provider(silent));
    testing::internal::CaptureStderr();
    const auto rescued
        = drain([&](assistant::ChatSink sink) { return fallsBack.streamDraft("明天下午3点开会", 0, std::move(sink)); });
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rescued.end.ok);
    // Asserted before the dereference below, because extractObject() gives an empty result when
    // the text holds no usable object.
    ASSERT_TRUE(assistanttext::extractObject(rescued.text()));
    EXPECT_EQ(assistanttext::extractObject(rescued.text())->at("title"), "开会");

    FakeOpenAi broken([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":"}, false)};
    });
    assistant::ProviderEngine interrupted(client, provider(broken));
    testing::internal::CaptureStderr();
    const auto end
        = drain([&](assistant::ChatSink sink) { return interrupted.streamDraft("明天开会", 0, std::move(sink)); }).end;
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(end.ok);
    // Still one piece, which shows that no fallback text followed the fragment.
    EXPECT_EQ(end.pieces, 1U);
}

// The breakdown an engine settles on.
json::object breakdownOf(
    assistant::ProviderEngine &engine, const std::string &text, const std::vector<ChatMessage> &context)
{
    std::promise<json::object> result;
    const auto call = engine.breakdown(
        text, context, [&result](json::object breakdown) { result.set_value(std::move(breakdown)); });
    EXPECT_NE(call, nullptr);
    // A promise hands out its future once, so it is kept here for both the wait and the final
    // get().
    auto future = result.get_future();
    if (call == nullptr || future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "no breakdown";
        return {};
    }
    return future.get();
}

TEST_F(ProviderClientTest, ProviderBreakdownsAreCheckedAndFallBackWhenUnusable)
{
    // Prose and a code fence surround the object, as chat models often write it. Of the three
    // subtasks the one with an empty title is dropped, and the last keeps its title but loses the
    // duration of -5 and the importance "urgent", neither of which is accepted.
    const std::string answer
        = "好的：\n```json\n{\"title\":\"准备汇报\",\"subtasks\":[{\"title\":\"列提纲\",\"duration\":30,"
          "\"importance\":\"high\"},{\"title\":\"\"},{\"title\":\"做页面\",\"duration\":-5,"
          "\"importance\":\"urgent\"}]}\n```";
    FakeOpenAi good([&answer](const FakeOpenAi::Request &) {
        // The cut at byte 20 falls inside the object: 9 bytes of Chinese text, a line break, 7
        // bytes of fence and another line break make 18, and the next two are the brace and the
        // quote that opens "title". The engine must join the pieces before it looks for JSON.
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({answer.substr(0, 20), answer.substr(20)}, true)};
    });
    assistant::ProviderEngine engine(client, provider(good));
    EXPECT_EQ(json::serialize(breakdownOf(engine, "拆解准备汇报", {{"user", "之前的话"}})),
        R"({"parentTask":{"title":"准备汇报"},"subtasks":[{"title":"列提纲","duration":30,"importance":"high"},{"title":"做页面"}]})");
    // The single context message is among the three, so earlier conversation reaches the provider
    // along with the new text.
    EXPECT_EQ(json::parse(good.requests().at(0).body).at("messages").as_array().size(), 3U);

    FakeOpenAi chatty([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"我不太明白"}, true)};
    });
    assistant::ProviderEngine fallback(client, provider(chatty));
    // The provider's answer holds no JSON, so the title comes from the user's own words, with the
    // leading request to break the task down removed.
    EXPECT_EQ(breakdownOf(fallback, "帮我拆解准备Q2汇报PPT", {}).at("parentTask").at("title"), "准备Q2汇报PPT");
}

TEST_F(ProviderClientTest, CallsPastTheBoundAreRefusedUntilOneEnds)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The wait sits in beforePiece, so each held request has its status sent but no piece until
    // the test releases it. A shared future lets several request threads wait for the same
    // release, and the 5 s bound lets them finish even if the test bails out early.
    FakeOpenAi held([released](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{}"}, true), false,
            [released](std::size_t) { released.wait_for(std::chrono::seconds(5)); }};
    });
    app::OpenAiChatClient bounded {transfers, [](std::function<void()> task) { task(); }, {.maxCalls = 2}};
    // Sized once and never resized, because the callbacks below hold references to its elements.
    std::vector<std::promise<void>> ends(2);
    std::vector<std::shared_ptr<assistant::ChatCall>> calls;
    for (auto &ended : ends) {
        calls.push_back(bounded.start(provider(held), {{"user", "x"}},
            {[](std::string_view) {}, [&ended](const assistant::StreamEnd &) { ended.set_value(); }}));
        EXPECT_NE(calls.back(), nullptr);
    }
    // The refusal shows in the null result alone; the sink passed here is empty and has nothing to
    // call.
    EXPECT_EQ(bounded.start(provider(held), {{"user", "x"}}, {}), nullptr);
    release.set_value();
    for (auto &ended : ends) {
        EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    // Both slots are free again by now. The release stays set, so this request passes the same
    // gate without waiting.
    EXPECT_TRUE(drain([&](assistant::ChatSink sink) {
        return bounded.start(provider(held), {{"user", "x"}}, std::move(sink));
    }).end.ok);
}

} // namespace
} // namespace corvane::test
