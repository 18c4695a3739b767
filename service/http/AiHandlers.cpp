/*
 * Answers the assistant's requests: a streamed task draft, a chat message and a day plan. The chat
 * and the draft check their input, then admit the caller against the per-account limits, then pick
 * the configured provider or the built-in engine. Built-in answers are made on the spot, while
 * provider answers arrive later, through a stream or through work whose second half runs once the
 * breakdown is there. A breakdown is tied to a stored parent task before it goes back, so the
 * client gets an id to attach subtasks to.
 */
#include <memory>
#include <optional>

#include <boost/json/array.hpp>

#include "db/Database.h"
#include "domain/assistant/Assistant.h"
#include "domain/assistant/AssistantRules.h"
#include "domain/assistant/AssistantSchedule.h"
#include "domain/assistant/AssistantText.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/RateLimiter.h"
#include "domain/tasks/Tasks.h"
#include "http/AssistantStreams.h"
#include "http/Envelope.h"
#include "http/Handlers.h"
#include "http/JsonBody.h"

namespace corvane::http::handlers {

namespace json = boost::json;

namespace {

// Per account, so one account cannot run up a provider's bill.
constexpr int kCallsPerMinute = 20;
// At the full minute rate of 20 calls, 300 calls are used up after 15 minutes.
constexpr int kCallsPerDay = 300;
constexpr std::int64_t kMinuteMs = 60'000;
// 24 * 60 * 60,000 = 86,400,000 ms.
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;
constexpr std::size_t kMaxInputChars = 2000;
constexpr std::size_t kMaxContextMessages = 6;
constexpr std::size_t kMaxContextChars = 4000;

// Guests keep their data on the device; the assistant is for signed-in accounts.
Status admit(RequestContext &context)
{
    // Checked before the limiters, so a refused guest uses up no calls. Callers below rely on this
    // when they ask for the guest's error alone.
    if (context.user().role == "GUEST") {
        return DomainError {ErrorKind::Forbidden, "登录后即可使用 AI 助手"};
    }
    const std::int64_t now = context.env.clock.nowMs();
    const std::string &userId = context.user().userId;
    // The minute limit comes first: a call it refuses returns before the day limiter is asked, so
    // a burst does not eat into the day's allowance.
    if (!context.env.limiter.allow("ai-minute:" + userId, kCallsPerMinute, kMinuteMs, now)) {
        return DomainError {ErrorKind::TooManyRequests, "AI 助手请求过于频繁，请稍后再试", 60};
    }
    if (!context.env.limiter.allow("ai-day:" + userId, kCallsPerDay, kDayMs, now)) {
        return DomainError {ErrorKind::TooManyRequests, "今日 AI 助手使用次数已达上限，请明天再试", 3600};
    }
    return Ok {};
}

// The configured provider, or nothing: the built-in engine answers then.
std::optional<assistant::ProviderEngine> providerEngine(Env &env)
{
    if (auto provider = llmproviders::activeChatProvider(env)) {
        return assistant::ProviderEngine(env.models, std::move(*provider));
    }
    return std::nullopt;
}

// This object is the handler's own value; App passes it to success() in turn, as it does with any
// handler result.
json::value wrapped(json::value data)
{
    return json::object {{"success", true}, {"data", std::move(data)}};
}

// The built-in engine's whole answer, in the framing of a streamed one.
HttpResponse builtInStream(const std::string &userInput, std::int64_t nowMs)
{
    std::vector<std::string> pieces;
    const auto end = assistant::BuiltInEngine().streamDraft(
        userInput, nowMs, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    HttpResponse response;
    response.contentType = "text/event-stream; charset=utf-8";
    response.headers.emplace_back("Cache-Control", "no-cache");
    // A failed draft is reported inside the event stream, after the pieces collected so far, and
    // not through the HTTP status.
    response.body = assistanttext::eventStream(pieces, end.ok ? std::nullopt : std::optional<std::string>(end.error));
    return response;
}

// The last messages of the conversation as the client sends them ({messages: [{role, content}]}).
Result<std::vector<assistant::ChatMessage>> contextOf(const json::object &body)
{
    // A missing or null context, or one without messages, means an empty history. A wrong shape
    // anywhere refuses the request.
    std::vector<assistant::ChatMessage> messages;
    const auto *context = body.if_contains("context");
    if (context == nullptr || context->is_null()) {
        return messages;
    }
    // A null list can mean "not an object" or "no messages". The next test separates the two: the
    // first is an error, the second an empty history.
    const auto *list = context->is_object() ? context->get_object().if_contains("messages") : nullptr;
    if (!context->is_object() || (list != nullptr && !list->is_array())) {
        return badRequest("字段 context 无效");
    }
    if (list == nullptr) {
        return messages;
    }
    for (const auto &item : list->get_array()) {
        const auto *message = item.if_object();
        const auto *role = message != nullptr ? message->if_contains("role") : nullptr;
        const auto *content = message != nullptr ? message->if_contains("content") : nullptr;
        // A role that is not a string equals neither word, so get_string below is reached with a
        // string.
        if (role == nullptr || content == nullptr || !content->is_string()
            || (*role != "user" && *role != "assistant")) {
            return badRequest("字段 context 无效");
        }
        // Overlong content is cut to the limit, not refused.
        messages.push_back({std::string(role->get_string()),
            fields::truncateChars(std::string(content->get_string()), kMaxContextChars)});
    }
    // Trimming comes after the checks, so a malformed old message is refused even if it would have
    // been dropped. Of 9 messages the first 3 go and the last 6 stay in order.
    if (messages.size() > kMaxContextMessages) {
        messages.erase(messages.begin(), messages.end() - kMaxContextMessages);
    }
    return messages;
}

// The parent of a breakdown: the user's open task of that title, else a new one, so the
// subtasks the client creates hang under it. Its id joins the result.
json::object withParent(Env &env, const std::string &userId, json::object result)
{
    // The result must hold a parentTask object with a string title: as_object and as_string throw
    // on anything else.
    auto &parent = result["parentTask"].as_object();
    const std::string title(parent["title"].as_string());
    // With several open tasks of the same title the newest one becomes the parent.
    auto found = env.db.prepare("SELECT id FROM tasks WHERE user_id = ? AND title = ? AND deleted_at IS NULL "
                                "AND completed_at IS NULL ORDER BY created_at DESC LIMIT 1");
    found.bind(1, userId).bind(2, title);
    if (found.step()) {
        parent["id"] = found.getText(0);
        return result;
    }
    json::object fieldsOfParent {{"title", title}, {"importance", "medium"}};
    if (const auto *description = parent.if_contains("description")) {
        fieldsOfParent["description"] = *description;
    }
    // If the task cannot be created the breakdown still goes back, just without an id set here.
    if (auto created = tasks::create(env, userId, fieldsOfParent)) {
        parent["id"] = created->at("id");
    }
    return result;
}

} // namespace

// Registered to write its own response, so it parses the body itself.
HttpResponse parseTaskStream(RequestContext &context)
{
    auto body = parseJsonBody(context.request);
    if (!body) {
        return failure(body.error());
    }
    // A guest hears about signing in before any complaint about the input. admit() returns at its
    // role check here, so its error is always present.
    if (context.user().role == "GUEST") {
        return failure(admit(context).error());
    }
    auto input = fields::requireString(*body, "userInput", 1, kMaxInputChars);
    if (!input) {
        return failure(input.error());
    }
    // Admitted after validation, so a malformed request does not count against the limits.
    if (auto admitted = admit(context); !admitted) {
        return failure(admitted.error());
    }
    const std::int64_t now = context.env.clock.nowMs();
    auto engine = providerEngine(context.env);
    if (!engine) {
        return builtInStream(*input, now);
    }
    // A provider takes seconds: its pieces go out as they come.
    return context.assistantStreams->open(
        [&](assistant::ChatSink sink) { return engine->streamDraft(*input, now, std::move(sink)); });
}

// The message's intent picks the path: a plan or a parsed draft is answered at once, while a
// breakdown goes to the built-in engine or waits for a provider. Each of these counts against the
// limits, with or without a provider.
SlowOutcome aiChat(RequestContext &context)
{
    if (context.user().role == "GUEST") {
        return admit(context).error();
    }
    auto message = fields::requireString(context.body, "message", 1, kMaxInputChars);
    if (!message) {
        return message.error();
    }
    auto history = contextOf(context.body);
    if (!history) {
        return history.error();
    }
    if (auto admitted = admit(context); !admitted) {
        return admitted.error();
    }
    Env &env = context.env;
    // A copy, because the context is gone by the time the provider's answer is handled.
    const std::string userId = context.user().userId;
    const auto intent = assistant::classify(*message);
    const auto reply = [intent](json::value result) {
        return wrapped(json::object {{"intent", assistant::intentName(intent)}, {"result", std::move(result)}});
    };
    if (intent == assistant::Intent::Schedule) {
        return Result<json::value>(reply(assistantschedule::planFor(env, userId)));
    }
    if (intent == assistant::Intent::Parse) {
        return Result<json::value>(reply(assistantrules::draftFrom(*message, env.clock.nowMs())));
    }
    auto engine = providerEngine(env);
    if (!engine) {
        return Result<json::value>(reply(withParent(env, userId, assistant::BuiltInEngine().breakdown(*message))));
    }
    // Shared by the two steps below: the first writes the breakdown into it, the second reads it.
    auto result = std::make_shared<json::object>();
    return AwaitedWork {
        [engine = std::move(*engine), result, text = *message, history = *history](std::function<void()> done) mutable {
            // A null return means the call did not start; App then answers busy instead of waiting
            // for a done() that never comes.
            return engine.breakdown(text, history, [result, done = std::move(done)](json::object breakdown) {
                *result = std::move(breakdown);
                // Called after the result is stored, because done() leads to the step that reads
                // it.
                done();
            }) != nullptr;
        },
        [&env, userId, result, reply]() -> Result<json::value> {
            // The parent is looked up or created here, after the provider has answered, so an
            // unstarted call leaves no task behind.
            return reply(withParent(env, userId, std::move(*result)));
        }};
}

// Gives the same plan as a chat message with the Schedule intent, and draws on the same limits.
Answer aiSchedule(RequestContext &context)
{
    if (auto admitted = admit(context); !admitted) {
        return admitted.error();
    }
    return wrapped(assistantschedule::planFor(context.env, context.user().userId));
}

} // namespace corvane::http::handlers
