/*
 * Sorts a user's text into an intent and turns text into a task draft or a breakdown, by built-in
 * rules or through a configured chat provider. Provider calls are asynchronous: streamDraft passes
 * pieces on as they come, whereas breakdown gathers the whole answer, extracts a JSON object and
 * reduces it to known members. Both fall back to the built-in engine, a draft only while no piece
 * has been delivered. What a call needs until its end lives in the callbacks, not in the engine
 * object.
 */
#include "domain/assistant/Assistant.h"

#include <array>
#include <cctype>

#include <boost/json/serialize.hpp>

#include "domain/assistant/AssistantRules.h"
#include "domain/assistant/AssistantText.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"
#include "domain/tasks/TaskRules.h"

namespace corvane::assistant {

namespace json = boost::json;

namespace {

constexpr std::size_t kPieceBytes = 24;
constexpr std::size_t kMaxSubtasks = 20;
constexpr std::int64_t kMaxSubtaskMinutes = 1440;

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words)
{
    for (const auto word : words) {
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Ends in mid-sentence: streamDraft appends the current time and the closing "（UTC）。", which gives
// the model a reference for relative dates.
const char *const kDraftPrompt
    = "你是任务管理助手。把用户的话整理成一个任务，只输出一个 JSON 对象，不要其他文字。字段：title（任务标题，"
      "不含日期词）、description（可选）、startDate 和 dueDate（可选，ISO 8601 带时区）、duration（分钟，可选）、"
      "allDay（布尔）、importance（high、medium 或 low）、tags（字符串数组）、followUpQuestion（信息不足时向用户提的"
      "问题，可选）。现在的时间是 ";

// breakdownFromAnswer reads the member names given here, so both change together. The 3 to 8 is a
// request to the model; the reader accepts from 1 subtask and keeps up to 20.
const char *const kBreakdownPrompt
    = "你是任务管理助手。把用户要拆解的任务拆成 3 到 8 个按执行顺序排列的子任务，只输出一个 JSON 对象，不要其他文字："
      "{\"title\": 父任务标题, \"description\": 可选说明, \"subtasks\": [{\"title\": 子任务标题, \"duration\": "
      "预计分钟数, \"importance\": \"high\"|\"medium\"|\"low\"}], \"followUpQuestion\": 可选问题}";

} // namespace

// Words match anywhere in the text. "安排一下，把任务拆开" holds words of both lists and is a Breakdown,
// because that list is tried first; a text with none of the words is a Parse.
Intent classify(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // "拆" alone covers most of the list; the longer words are kept for what they document.
    if (containsAny(lower,
            {"拆解", "分解", "拆分", "拆成", "分成", "拆为", "拆", "拆分成", "拆开来", "break down", "拆分任务",
                "拆步骤"})) {
        return Intent::Breakdown;
    }
    if (containsAny(lower,
            {"排程", "安排", "今天怎么过", "今天计划", "今天安排", "帮我排", "排一下", "规划", "日程", "计划一下",
                "schedule", "plan", "今天做什么", "怎么安排"})) {
        return Intent::Schedule;
    }
    return Intent::Parse;
}

const char *intentName(Intent intent)
{
    switch (intent) {
    case Intent::Breakdown:
        return "breakdown";
    case Intent::Schedule:
        return "schedule";
    case Intent::Parse:
        // Parse shares the return after the switch, which also covers a value outside the enum.
        break;
    }
    return "parse";
}

StreamEnd BuiltInEngine::streamDraft(const std::string &userInput, std::int64_t nowMs, const PieceSink &sink)
{
    const std::string text = json::serialize(assistantrules::draftFrom(userInput, nowMs));
    StreamEnd end;
    for (const auto &piece : assistanttext::splitPieces(text, kPieceBytes)) {
        sink(piece);
        ++end.pieces;
    }
    return end;
}

json::object BuiltInEngine::breakdown(const std::string &text)
{
    return assistantrules::breakdownFrom(text);
}

// The client is held by reference and has to outlive the engine.
ProviderEngine::ProviderEngine(ChatCompletions &client, llmproviders::ChatProvider provider)
    : m_client(client)
    , m_provider(std::move(provider))
{ }

std::shared_ptr<ChatCall> ProviderEngine::streamDraft(const std::string &userInput, std::int64_t nowMs, ChatSink sink)
{
    const std::vector<ChatMessage> messages {
        {"system", kDraftPrompt + timeutil::formatIso(nowMs) + "（UTC）。"}, {"user", userInput}};
    // Both callbacks need the sink, so they share one copy, which lives as long as either of them.
    auto relayed = std::make_shared<ChatSink>(std::move(sink));
    return m_client.start(m_provider, messages,
        {[relayed](std::string_view piece) { relayed->piece(piece); },
            [relayed, userInput, nowMs](StreamEnd end) {
                // Nothing reached the client yet, so the built-in engine can still answer instead.
                if (!end.ok && end.pieces == 0) {
                    // The new end overwrites the failure, so done reports success and the built-in
                    // engine's piece count.
                    end = BuiltInEngine().streamDraft(userInput, nowMs, relayed->piece);
                }
                relayed->done(std::move(end));
            }});
}

std::shared_ptr<ChatCall> ProviderEngine::breakdown(
    const std::string &text, const std::vector<ChatMessage> &context, std::function<void(json::object)> done)
{
    std::vector<ChatMessage> messages {{"system", kBreakdownPrompt}};
    for (const auto &message : context) {
        // System messages in the context are dropped, which leaves the breakdown prompt as the one
        // system message.
        if (message.role == "user" || message.role == "assistant") {
            messages.push_back(message);
        }
    }
    messages.push_back({"user", text});
    auto answer = std::make_shared<std::string>();
    return m_client.start(m_provider, messages,
        {[answer](std::string_view piece) { *answer += piece; },
            [answer, text, done = std::move(done)](const StreamEnd &end) {
                // done runs once: with the model's result if the stream ended well, an object was
                // found and it has usable subtasks, otherwise with the built-in breakdown of the
                // same text. The return keeps the second call from following the first.
                if (end.ok) {
                    if (auto object = assistanttext::extractObject(*answer)) {
                        if (auto result = breakdownFromAnswer(*object)) {
                            done(std::move(*result));
                            return;
                        }
                    }
                }
                done(BuiltInEngine().breakdown(text));
            }});
}

std::optional<json::object> breakdownFromAnswer(const json::object &answer)
{
    // An empty string means unusable: absent, not a string, blank or with control characters.
    // Longer text is cut to the task title limit, descriptions and questions included.
    const auto text = [](const json::object &object, std::string_view name) -> std::string {
        const auto *value = object.if_contains(name);
        if (value == nullptr || !value->is_string()) {
            return {};
        }
        const std::string_view raw = value->get_string();
        if (fields::isBlank(raw) || fields::hasControlChars(raw, fields::Lines::Single)) {
            return {};
        }
        return fields::truncateChars(std::string(raw), taskrules::kMaxTitleChars);
    };
    const std::string title = text(answer, "title");
    const auto *list = answer.if_contains("subtasks");
    if (title.empty() || list == nullptr || !list->is_array()) {
        return std::nullopt;
    }
    json::array subtasks;
    for (const auto &item : list->get_array()) {
        const auto *subtask = item.if_object();
        const std::string subtitle = subtask != nullptr ? text(*subtask, "title") : std::string();
        // An unusable item is skipped without failing the whole answer; of 25 good subtasks the
        // first 20 are kept.
        if (subtitle.empty() || subtasks.size() >= kMaxSubtasks) {
            continue;
        }
        json::object clean {{"title", subtitle}};
        if (const auto *duration = subtask->if_contains("duration")) {
            // A bad duration costs the subtask that member alone: 1440 is kept, 0 and 1441 are
            // left out.
            if (const auto minutes = fields::asInteger(*duration);
                minutes && *minutes > 0 && *minutes <= kMaxSubtaskMinutes) {
                clean["duration"] = *minutes;
            }
        }
        if (const std::string importance = text(*subtask, "importance");
            importance == "high" || importance == "medium" || importance == "low") {
            clean["importance"] = importance;
        }
        subtasks.push_back(std::move(clean));
    }
    // Nothing returned here makes ProviderEngine::breakdown use the built-in engine.
    if (subtasks.empty()) {
        return std::nullopt;
    }
    json::object parent {{"title", title}};
    if (const std::string description = text(answer, "description"); !description.empty()) {
        parent["description"] = description;
    }
    json::object result {{"parentTask", std::move(parent)}, {"subtasks", std::move(subtasks)}};
    if (const std::string question = text(answer, "followUpQuestion"); !question.empty()) {
        result["followUpQuestion"] = question;
    }
    return result;
}

} // namespace corvane::assistant
