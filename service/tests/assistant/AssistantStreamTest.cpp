/*
 * Runs the assistant's streaming endpoint, and its chat, over HTTP against a fake model provider
 * whose pace each test controls. A test first starts the server with its limits, then points it at
 * the fake, then asks; the fake calls a hook before sending each piece, and the hook sleeps or
 * waits at a gate. What the client has read at that moment shows whether the service passes pieces
 * on, gives up, sends heartbeats or frees its call slots. Objects the hooks refer to are declared
 * before the fake, so they are still there while its threads run.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/json/parse.hpp>

#include "assistant/FakeOpenAi.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// Handed to the service as the provider's key in each test; the stall test also searches the
// captured log for it, where it must not appear.
const std::string kKey = "sk-stream-0a1b2c3d4e5f";
// Usable both as a draft and as a breakdown.
const std::string kAnswer = R"({"title":"季度汇报","subtasks":[{"title":"列提纲","duration":30}]})";

// Where a provider's thread waits until the test lets it go on (at most 5 s, so a failing test
// still ends). Declared before the fake that waits at it, so it outlives the fake's threads.
class Gate {
public:
    // The flag is set under the mutex, so a waiter can't check it and then miss the notification.
    // An opened gate stays open, and a later wait passes at once.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns false when the 5 s run out with the gate still shut. A test that cares about the
    // order must look at this result, because the provider goes on either way.
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers a gate opened before the wait began as well as spurious wakeups.
        return m_changed.wait_for(lock, 5s, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The next block that carries data; the comments skipped on the way are added to `comments`.
std::optional<SseBlock> nextData(EventStream &stream, std::vector<std::string> *comments = nullptr)
{
    // One deadline for the whole search. A fresh 5 s per block would let a stream of heartbeats
    // keep a failing test waiting without end.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        // Cast to milliseconds because the clock's own unit may be finer and std::max needs both
        // arguments to have the same type. Once the deadline has passed the difference is negative
        // and is raised to zero.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto block = stream.next(std::max(left, 0ms));
        // An empty result ends the search as well, so callers must check it before use.
        if (!block || !block->data.empty()) {
            return block;
        }
        if (comments != nullptr) {
            comments->push_back(block->comment);
        }
    }
}

// An assistant answer as its client reads it: the joined pieces, the error line, whether it ended.
struct DraftAnswer {
    std::string text;
    std::string error;
    bool done = false;
};

// Reads on past an error line, since [DONE] is expected after it too. If the stream ends or
// nextData gives up first, done stays false and the caller's check on it fails.
DraftAnswer readAnswer(EventStream &stream)
{
    DraftAnswer answer;
    while (auto block = nextData(stream)) {
        // Checked before parsing, because this marker is not a JSON document.
        if (block->data == "[DONE]") {
            answer.done = true;
            break;
        }
        const auto data = block->json();
        if (const auto *content = data.is_object() ? data.as_object().if_contains("content") : nullptr) {
            answer.text += std::string(content->as_string());
        } else if (const auto *error = data.is_object() ? data.as_object().if_contains("error") : nullptr) {
            answer.error = std::string(error->as_string());
        }
    }
    return answer;
}

// The assistant's streamed answer (and its chat) as clients see it, against a provider each test
// paces itself.
class AssistantStreamTest : public ::testing::Test {
protected:
    // Each test picks its limits.
    void serve(const TestServerOptions &options = {})
    {
        server = std::make_unique<TestServer>(options);
        token = server->emailUser("member@example.com").accessToken;
    }

    // Opens the stream and returns with the status already known, while the pieces may still be
    // outstanding. Several tests rely on this to act in the middle of an answer.
    std::unique_ptr<EventStream> ask(const std::string &text)
    {
        return std::make_unique<EventStream>(server->port(), token,
            EventStream::Options {.target = "/api/v1/ai/parse/stream", .jsonBody = toJson({{"userInput", text}})});
    }

    // The other way to reach the model: one ordinary reply, which blocks the caller until it is
    // complete.
    Reply breakdown(const std::string &text)
    {
        return server->client().post("/api/v1/ai/chat", toJson({{"message", text}}), token);
    }

    std::unique_ptr<TestServer> server;
    std::string token;
};

TEST_F(AssistantStreamTest, EachPieceReachesTheClientBeforeTheProviderSendsTheNext)
{
    serve();
    Gate headRead;
    Gate firstRead;
    // Atomic because the hook counts on the provider's thread while the test body reads it. Any
    // gate that timed out shows up here.
    std::atomic<int> unopened {0};
    FakeOpenAi fake([&](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {
            200, FakeOpenAi::deltas({"{\"title\":\"开会\"", ",\"tags\":[]}"}, true), false, [&](std::size_t piece) {
                // Nothing before the client has the head, the second piece only once it read the first.
                Gate *gate = piece == 0 ? &headRead : piece == 1 ? &firstRead : nullptr;
                if (gate != nullptr && !gate->wait()) {
                    ++unopened;
                }
            }};
    });
    useAsProvider(*server, fake, kKey);

    const auto answer = ask("明天开会");
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->header("content-type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ(answer->header("x-accel-buffering"), "no");
    // Only now may the provider send anything, so the status and headers checked above were sent
    // before the model had answered at all.
    headRead.open();
    const auto first = nextData(*answer);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->json().at("content"), "{\"title\":\"开会\"");
    firstRead.open();
    const auto second = nextData(*answer);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->json().at("content"), ",\"tags\":[]}");
    const auto last = nextData(*answer);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->data, "[DONE]");
    EXPECT_TRUE(answer->endsWithin(2s));
    EXPECT_EQ(unopened, 0);
}

// Separates progress from mere traffic: keep-alive comments don't reset the stall limit, but a
// reasoning model's thinking does, even though it never reaches the user as text.
TEST_F(AssistantStreamTest, AProviderThatStopsMakingProgressIsGivenUpOnWithTheUsersError)
{
    TestServerOptions options;
    // Three times the 100 ms between pieces, so a steady sender never hits the limit through its
    // pauses alone.
    options.models.stallTimeout = 300ms;
    serve(options);
    const std::string comment = ": keep-alive\n\n";
    const std::string thinking
        = R"(data: {"choices":[{"index":0,"delta":{"content":null,"reasoning_content":"嗯"},"finish_reason":null}]})"
          "\n\n";
    // The first piece goes out at once, so in the stalled cases the client has something to time
    // from.
    const auto every100ms = [](std::size_t piece) {
        if (piece > 0) {
            std::this_thread::sleep_for(100ms);
        }
    };
    struct Case {
        const char *name; // sent as the user's text, so the fake knows which case asks
        FakeOpenAi::Script script;
        bool givenUp;
    };
    std::vector<Case> cases = {
        {"goes-quiet", {200, FakeOpenAi::deltas({"{\"title\":"}, false), false, {}, true}, true},
        // Bytes keep coming, but no piece of the answer.
        {"only-keep-alive-comments", {200, FakeOpenAi::deltas({"{\"title\":"}, false), false, every100ms, true}, true},
        // A reasoning model thinks aloud for longer than the limit, never falling silent that long.
        {"thinks-aloud", {200, {}, false, every100ms}, false},
    };
    // Eight comments at 100 ms last 800 ms, well past the 300 ms limit, so the service has to give
    // up while bytes are still arriving.
    cases[1].script.pieces.insert(cases[1].script.pieces.end(), 8, comment);
    // Eight thoughts come first, so the answer itself starts only after about 800 ms, again past
    // the limit, and must still be complete.
    cases[2].script.pieces.assign(8, thinking);
    for (const auto &piece : FakeOpenAi::deltas({kAnswer}, true)) {
        cases[2].script.pieces.push_back(piece);
    }
    // Picks the script by finding the case's name in the request, which holds the user's text. A
    // request that matches none gets a 500, so it can't pass for one of the cases.
    FakeOpenAi fake([&cases](const FakeOpenAi::Request &request) {
        for (const auto &item : cases) {
            if (request.body.find(item.name) != std::string::npos) {
                return item.script;
            }
        }
        return FakeOpenAi::Script {500};
    });
    useAsProvider(*server, fake, kKey);

    for (const auto &[name, script, givenUp] : cases) {
        // googletest allows one stderr capture at a time, so each round has to collect its own
        // before the next begins.
        testing::internal::CaptureStderr();
        const auto stream = ask(name);
        ASSERT_EQ(stream->status, 200) << name;
        const auto first = nextData(*stream);
        const auto firstAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(first) << name;
        DraftAnswer answer = readAnswer(*stream);
        const auto elapsed = std::chrono::steady_clock::now() - firstAt;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(answer.done) << name;
        EXPECT_EQ(log.find(kKey), std::string::npos) << name;
        if (givenUp) {
            EXPECT_EQ(first->json().at("content"), "{\"title\":") << name;
            EXPECT_EQ(answer.error, "AI 流式响应超时，请稍后重试") << name;
            // Below the 300 ms limit on purpose: the service's timer starts before the client has
            // noted the first piece, so the client may see a little less than the full wait.
            EXPECT_GE(elapsed, 200ms) << name;
            EXPECT_LT(elapsed, 3s) << name;
        } else {
            // The first piece was already taken off the stream, so it is put back in front before
            // comparing.
            answer.text = std::string(first->json().at("content").as_string()) + answer.text;
            EXPECT_EQ(answer.text, kAnswer) << name;
            EXPECT_EQ(answer.error, "") << name;
        }
    }
    // The provider is hung up on, not left to go on.
    for (auto waited = 0ms; fake.hangUps() < 2 && waited < 5s; waited += 20ms) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(fake.hangUps(), 2U);
}

TEST_F(AssistantStreamTest, HeartbeatsKeepTheAnswerAliveWhileTheModelIsSilent)
{
    TestServerOptions options;
    // An eighth of the 800 ms the provider stays silent, which leaves room for several heartbeats
    // before the first piece.
    options.assistantHeartbeat = 100ms;
    serve(options);
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({kAnswer}, true), false, [](std::size_t piece) {
                                       if (piece == 0) {
                                           std::this_thread::sleep_for(800ms);
                                       }
                                   }};
    });
    useAsProvider(*server, fake, kKey);

    const auto answer = ask("明天开会");
    ASSERT_EQ(answer->status, 200);
    std::vector<std::string> comments;
    const auto first = nextData(*answer, &comments);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->json().at("content").as_string(), kAnswer);
    // About eight; timers may run late on a busy machine, but not by seconds.
    EXPECT_GE(comments.size(), 3U);
    // Every comment skipped must be a ping; the count of pings equals the count of comments.
    EXPECT_EQ(std::count(comments.begin(), comments.end(), "ping"), static_cast<std::ptrdiff_t>(comments.size()));
    EXPECT_TRUE(readAnswer(*answer).done);
}

// All eight calls must be open at the provider at the same moment, streams and breakdowns alike.
// The hook acts as a barrier, and the total time confirms it.
TEST_F(AssistantStreamTest, SlowCallsAtOnceAllWaitOnTheProviderTogether)
{
    serve();
    constexpr std::size_t kStreams = 4;
    constexpr std::size_t kBreakdowns = 4;
    constexpr std::size_t kCalls = kStreams + kBreakdowns;
    constexpr auto kProviderDelay = 1s;
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t arrivals = 0;
    std::size_t together = 0;
    FakeOpenAi fake([&](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({kAnswer}, true), false, [&](std::size_t piece) {
                                       if (piece != 0) {
                                           return;
                                       }
                                       // Calls served a few at a time would never all be here at once.
                                       std::unique_lock lock(mutex);
                                       // Guarded by the mutex, as is the other counter. The last
                                       // to arrive finds the condition already true and wakes the
                                       // rest; with only four served at a time, the first four
                                       // would time out and never be counted.
                                       ++arrivals;
                                       arrived.notify_all();
                                       if (arrived.wait_for(lock, 5s, [&] { return arrivals >= kCalls; })) {
                                           ++together;
                                       }
                                       // Released before the sleep. Holding it would make the
                                       // sleeps run one after another, 8 s in total, and break the
                                       // time bound below.
                                       lock.unlock();
                                       std::this_thread::sleep_for(kProviderDelay);
                                   }};
    });
    useAsProvider(*server, fake, kKey);

    // Sized up front, so each thread writes only its own element and no lock is needed. The
    // results are read after the joins.
    std::vector<DraftAnswer> drafts(kStreams);
    std::vector<Reply> breakdowns(kBreakdowns);
    std::vector<std::thread> callers;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kStreams; ++i) {
        callers.emplace_back([&, i] {
            const auto answer = ask("明天开会");
            // A refused call leaves its draft untouched, and the check on done below reports it.
            if (answer->status == 200) {
                drafts[i] = readAnswer(*answer);
            }
        });
    }
    for (std::size_t i = 0; i < kBreakdowns; ++i) {
        callers.emplace_back([&, i] { breakdowns[i] = breakdown("拆解季度汇报"); });
    }
    for (auto &caller : callers) {
        caller.join();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(together, kCalls);
    // One provider delay, not one per round of calls.
    EXPECT_LT(elapsed, 2 * kProviderDelay);
    for (const auto &draft : drafts) {
        EXPECT_TRUE(draft.done);
        EXPECT_EQ(draft.text, kAnswer);
    }
    for (const auto &reply : breakdowns) {
        ASSERT_EQ(reply.status, 200) << reply.rawBody;
        EXPECT_EQ(reply.data().at("data").at("result").at("parentTask").at("title"), "季度汇报");
    }
}

TEST_F(AssistantStreamTest, PastTheBoundOnModelCallsCallersAreToldToComeBack)
{
    TestServerOptions options;
    // Streams and chat breakdowns draw on the same two places, which is why the chat is refused as
    // well.
    options.models.maxCalls = 2;
    serve(options);
    Gate release;
    FakeOpenAi fake([&release](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({kAnswer}, true), false, [&release](std::size_t piece) {
                                       if (piece == 0) {
                                           release.wait();
                                       }
                                   }};
    });
    useAsProvider(*server, fake, kKey);

    // Both streams are held at the gate, so they occupy both places while the next calls are made.
    const auto first = ask("明天开会");
    const auto second = ask("后天开会");
    ASSERT_EQ(first->status, 200);
    ASSERT_EQ(second->status, 200);
    // The refusal is an ordinary 503 with a JSON body, decided before any event stream begins.
    const auto third = ask("周五开会");
    EXPECT_EQ(third->status, 503);
    EXPECT_EQ(third->header("retry-after"), "1");
    EXPECT_EQ(json::parse(third->body).at("message"), "服务器繁忙，请稍后重试");
    const auto chat = breakdown("拆解季度汇报");
    EXPECT_EQ(chat.status, 503);
    EXPECT_EQ(chat.message(), "服务器繁忙，请稍后重试");

    // Both answers are read to their end before asking again, so their places can be given back.
    release.open();
    EXPECT_EQ(readAnswer(*first).text, kAnswer);
    EXPECT_EQ(readAnswer(*second).text, kAnswer);
    const auto later = ask("下周开会");
    ASSERT_EQ(later->status, 200);
    EXPECT_EQ(readAnswer(*later).text, kAnswer);
}

TEST_F(AssistantStreamTest, AClientThatLeavesEndsItsProviderCall)
{
    TestServerOptions options;
    // With a single place, the last request can succeed only if the abandoned call really gave its
    // place up.
    options.models.maxCalls = 1;
    serve(options);
    FakeOpenAi fake([](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {200, FakeOpenAi::deltas({"{\"title\":"}, false), false, {}, true};
    });
    useAsProvider(*server, fake, kKey);

    auto answer = ask("明天开会");
    ASSERT_EQ(answer->status, 200);
    // Waiting for a piece makes sure the provider call is under way before the client leaves.
    ASSERT_TRUE(nextData(*answer));
    answer->close();
    // Long before the 20 s without progress would have ended it.
    for (auto waited = 0ms; fake.hangUps() < 1 && waited < 3s; waited += 20ms) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(fake.hangUps(), 1U);
    // Its place among the calls in flight is free again.
    EXPECT_EQ(ask("后天开会")->status, 200);
}

TEST_F(AssistantStreamTest, AStoppingServiceLetsAnAnswerInProgressFinish)
{
    serve();
    Gate rest;
    FakeOpenAi fake([&rest](const FakeOpenAi::Request &) {
        return FakeOpenAi::Script {
            200, FakeOpenAi::deltas({"{\"title\":\"开会\"", "}"}, true), false, [&rest](std::size_t piece) {
                if (piece == 1) {
                    rest.wait();
                }
            }};
    });
    useAsProvider(*server, fake, kKey);

    const auto answer = ask("明天开会");
    // Confirms the answer has begun before the service is stopped; the second piece is still held
    // at the gate.
    ASSERT_TRUE(nextData(*answer));
    server->service().stop();
    rest.open();
    const auto draft = readAnswer(*answer);
    EXPECT_TRUE(draft.done);
    // Only the second piece, because the first was already read above. It was sent after the stop
    // and must still arrive, followed by [DONE] and no error.
    EXPECT_EQ(draft.text, "}");
    EXPECT_EQ(draft.error, "");
}

} // namespace
} // namespace corvane::test
