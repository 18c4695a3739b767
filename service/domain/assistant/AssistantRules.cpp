/*
 * Turns a free-text request into JSON by matching fixed words, either as one task draft or as a
 * parent task with subtasks. draftFrom hands the text to the date reader, then works on the title
 * that comes back, peeling off tags, importance words and a leading filler until a title and
 * description remain. breakdownFrom takes its parent title from breakdownSubject and its steps
 * from the user's own list or, without one, from a keyword template. Text is handled as UTF-32, so
 * that one Chinese character is one index, and goes back to UTF-8 on output. No state is kept
 * between calls apart from constant tables.
 */
#include "domain/assistant/AssistantRules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include <boost/json/array.hpp>

#include "domain/assistant/AssistantDates.h"
#include "domain/assistant/AssistantText.h"
#include "domain/kernel/Time.h"

namespace corvane::assistantrules {

namespace json = boost::json;
using assistanttext::fromUtf8;
using assistanttext::isBlank;
using assistanttext::toUtf8;

namespace {

using Words = std::initializer_list<std::u32string_view>;

// Local hour at which a deadline falls when the text names a day but no time.
constexpr int kDeadlineHour = 18;
constexpr std::int64_t kDefaultMinutes = 60;
// 527,040 minutes. Only the duration is capped: a range of 400 days keeps its real dueDate.
constexpr std::int64_t kMaxDraftMinutes = 366LL * 24 * 60;
constexpr std::int64_t kMinuteMs = 60'000;

// Cuts blanks, 的 and the punctuation a phrase leaves behind from both ends.
std::u32string trimmed(std::u32string text, std::u32string_view extra = U"")
{
    // extra is a set of characters, not a word. 的 goes only at the ends, so 我的报告 keeps its own.
    const auto strip
        = [extra](char32_t c) { return isBlank(c) || c == U'的' || extra.find(c) != std::u32string_view::npos; };
    while (!text.empty() && strip(text.front())) {
        text.erase(0, 1);
    }
    while (!text.empty() && strip(text.back())) {
        text.pop_back();
    }
    return text;
}

constexpr std::u32string_view kPunctuation = U"，,。.；;：:、!！?？~～-—";

bool startsWith(const std::u32string &text, std::u32string_view word)
{
    // A text shorter than the word compares as unequal, so no length check is needed here.
    return text.compare(0, word.size(), word) == 0;
}

// Removes every occurrence of each word.
void eraseAll(std::u32string &text, Words words)
{
    for (const auto word : words) {
        // The search resumes where the cut was made, since the following text has moved there.
        // Words must not be empty, or this would never end. Callers list longer words before those
        // they contain: with 紧急 ahead of 不紧急, a stray 不 would stay behind.
        for (auto at = text.find(word); at != std::u32string::npos; at = text.find(word, at)) {
            text.erase(at, word.size());
        }
    }
}

template <class List> bool containsAny(const std::u32string &text, const List &words)
{
    for (const auto word : words) {
        if (text.find(word) != std::u32string::npos) {
            return true;
        }
    }
    return false;
}

// A braced list cannot be deduced as the template's List, so this overload accepts it. Naming
// <Words> calls the template instead of this function again.
bool containsAny(const std::u32string &text, Words words)
{
    return containsAny<Words>(text, words);
}

std::string importanceOf(const std::u32string &text)
{
    // Low is tested first because 不紧急 and 不重要 contain the words that mean high.
    if (containsAny(text, {U"不急", U"不紧急", U"不重要", U"有空", U"闲时"})) {
        return "low";
    }
    if (containsAny(text, {U"紧急", U"重要", U"尽快", U"马上", U"立刻", U"加急", U"urgent", U"asap"})) {
        return "high";
    }
    return "medium";
}

} // namespace

json::object draftFrom(const std::string &text, std::int64_t nowMs)
{
    const std::u32string input = trimmed(fromUtf8(text));
    std::u32string lower = input;
    for (char32_t &c : lower) {
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        }
    }
    // The date is read before tags and keywords are cut, while the wording around it is still
    // whole.
    const auto found = assistantdates::readDate(toUtf8(input), nowMs);
    std::u32string rest = found ? fromUtf8(found->title) : input;

    json::array tags;
    // Erasing moves the rest of the text to hash, so the search goes on from the same index. A tag
    // ends at a blank, punctuation or the next #, so #工作#家庭 gives two. Tags past the tenth, and a
    // bare #, are still removed from the title.
    for (auto hash = rest.find(U'#'); hash != std::u32string::npos; hash = rest.find(U'#', hash)) {
        std::size_t end = hash + 1;
        while (end < rest.size() && !isBlank(rest[end]) && kPunctuation.find(rest[end]) == std::u32string_view::npos
            && rest[end] != U'#') {
            ++end;
        }
        if (end > hash + 1 && tags.size() < 10) {
            tags.emplace_back(toUtf8(rest.substr(hash + 1, end - hash - 1)));
        }
        rest.erase(hash, end - hash);
    }

    rest = trimmed(std::move(rest), kPunctuation);
    // Must be worked out before the next line erases 截止.
    const bool deadline = (found && found->deadline) || containsAny(rest, {U"截止", U"之前", U"以前", U"deadline"});
    eraseAll(rest, {U"非常重要", U"很重要", U"不紧急", U"不重要", U"紧急", U"重要", U"加急", U"不急", U"截止"});
    // Erasing 紧急 from "紧急，帮我订票" leaves a comma in front, which would hide the filler from
    // startsWith.
    rest = trimmed(std::move(rest), kPunctuation);
    for (const auto filler : {U"帮我", U"提醒我", U"记得", U"请", U"要"}) {
        // At most one filler goes, and a text that is nothing but the filler is kept as the title.
        if (startsWith(rest, filler) && rest.size() > std::u32string_view(filler).size()) {
            rest.erase(0, std::u32string_view(filler).size());
            break;
        }
    }
    rest = trimmed(std::move(rest), kPunctuation);

    // The first clause names the task; what follows describes it.
    std::u32string title = rest;
    std::u32string description;
    if (const auto cut = rest.find_first_of(U"，,。；;\n"); cut != std::u32string::npos) {
        title = trimmed(rest.substr(0, cut), kPunctuation);
        description = trimmed(rest.substr(cut + 1), kPunctuation);
    }
    // Nothing is left when the text held only a date, tags or keywords; the whole input then
    // serves as the title.
    if (title.empty()) {
        title = input.empty() ? std::u32string(U"新任务") : input;
    }

    json::object draft {{"title", toUtf8(title)}};
    if (!description.empty()) {
        draft["description"] = toUtf8(description);
    }
    if (found) {
        std::int64_t start = found->atMs;
        std::int64_t due = start + kDefaultMinutes * kMinuteMs;
        // A deadline fixes the end and counts back an hour: a day without a time gives 17:00 to
        // 18:00. Otherwise the time found is the start, and 9点到11点 gives 120 minutes. An end not
        // after the start is ignored in favour of the default hour.
        if (deadline) {
            due = found->hasTime ? start : assistantdates::localAt(start, 0, kDeadlineHour, 0);
            start = due - kDefaultMinutes * kMinuteMs;
        } else if (found->endMs && *found->endMs > start) {
            due = *found->endMs; // a range: "明天9点到11点"
        }
        draft["startDate"] = timeutil::formatIso(start);
        draft["dueDate"] = timeutil::formatIso(due);
        // A planned length, so a range of days stays within what a task may hold.
        draft["duration"] = std::min((due - start) / kMinuteMs, kMaxDraftMinutes);
    }
    draft["allDay"] = false;
    // Judged on the full lowered input, because rest has already lost its importance words.
    draft["importance"] = importanceOf(lower);
    draft["tags"] = std::move(tags);
    if (!found) {
        draft["followUpQuestion"] = "这个任务需要在什么时候完成？";
    }
    return draft;
}

// "把周报拆成：A、B" loses everything from the colon, then 拆成, then 把, leaving 周报. If nothing remains,
// the whole input is returned.
std::string breakdownSubject(const std::string &text)
{
    const std::u32string input = trimmed(fromUtf8(text));
    // A quoted name is the task's own.
    constexpr std::array<std::pair<char32_t, char32_t>, 5> kQuotes {
        {{U'“', U'”'}, {U'"', U'"'}, {U'「', U'」'}, {U'『', U'』'}, {U'‘', U'’'}}};
    // Pairs are tried in table order, not by position in the text. The closing mark is sought
    // after the opening one, so that a straight quote can close itself; empty quotes are passed
    // over.
    for (const auto &[open, close] : kQuotes) {
        const auto start = input.find(open);
        const auto end = start == std::u32string::npos ? start : input.find(close, start + 1);
        if (end != std::u32string::npos && end > start + 1) {
            return toUtf8(trimmed(input.substr(start + 1, end - start - 1), kPunctuation));
        }
    }
    std::u32string rest = input;
    if (const auto colon = rest.find_first_of(U"：:"); colon != std::u32string::npos) {
        rest.erase(colon);
    }
    eraseAll(rest,
        {U"拆分任务", U"拆步骤", U"拆分成", U"拆开来", U"拆解", U"分解", U"拆分", U"拆成", U"分成", U"拆为",
            U"break down", U"Break down", U"拆", U"这个任务", U"几个步骤", U"几个子任务", U"子任务", U"几步", U"一下",
            U"步骤"});
    // Only one filler is removed, so 帮我把 has to come before 帮我.
    for (const auto filler : {U"帮我把", U"帮我", U"帮忙", U"请把", U"请", U"把"}) {
        if (startsWith(rest, filler)) {
            rest.erase(0, std::u32string_view(filler).size());
            break;
        }
    }
    rest = trimmed(std::move(rest), kPunctuation);
    return toUtf8(rest.empty() ? input : rest);
}

namespace {

struct Step {
    const char *title;
    int minutes;
    const char *importance;
};

// Words are looked up in lowered text, so Latin ones must be written in lower case.
struct Template {
    std::vector<std::u32string_view> words; // owned here: an initializer_list member would dangle
    std::vector<Step> steps;
};

// Order decides when several templates match: 会议报告 gets the report steps, listed before the
// meeting ones. The table is built once and lives on, so callers may keep pointers into it.
const std::vector<Template> &templates()
{
    static const std::vector<Template> kTemplates {
        {{U"ppt", U"汇报", U"演示", U"演讲", U"路演"},
            {{"明确汇报目标和受众", 30, "high"}, {"收集数据和素材", 60, "medium"}, {"搭建内容框架", 45, "medium"},
                {"制作页面", 120, "high"}, {"试讲并修改", 45, "medium"}}},
        {{U"报告", U"文档", U"方案", U"分析", U"论文", U"总结", U"文章"},
            {{"确定提纲和范围", 30, "high"}, {"收集资料", 60, "medium"}, {"撰写初稿", 120, "high"},
                {"校对修改", 45, "medium"}}},
        {{U"会议", U"开会", U"活动", U"聚会", U"培训"},
            {{"确定时间和参与人", 30, "high"}, {"准备议程和材料", 60, "medium"}, {"发送通知", 15, "low"},
                {"会后整理纪要", 30, "medium"}}},
        {{U"开发", U"代码", U"功能", U"bug", U"上线", U"接口"},
            {{"梳理需求", 45, "high"}, {"编写代码", 120, "high"}, {"测试验证", 60, "medium"},
                {"提交并复查", 30, "medium"}}},
        {{U"学习", U"考试", U"复习", U"课程"},
            {{"梳理知识点", 45, "high"}, {"完成练习", 90, "medium"}, {"复盘错题", 45, "medium"}}},
    };
    return kTemplates;
}

const std::vector<Step> kGeneralSteps {{"明确目标和完成标准", 30, "high"}, {"准备所需资料", 45, "medium"},
    {"完成主要工作", 90, "high"}, {"检查并收尾", 30, "low"}};

} // namespace

json::object breakdownFrom(const std::string &text)
{
    const std::string subject = breakdownSubject(text);
    std::u32string input = fromUtf8(text);
    json::array subtasks;
    // Steps the user listed ("拆成：A、B、C") are taken as they are.
    if (const auto colon = input.find_first_of(U"：:"); colon != std::u32string::npos) {
        std::u32string list = input.substr(colon + 1);
        std::size_t start = 0;
        // After a trailing separator start equals the list's size, which still yields one empty
        // item and ends the loop. At most 20 steps are taken.
        while (start <= list.size() && subtasks.size() < 20) {
            const auto end = list.find_first_of(U"、，,；;\n", start);
            const std::u32string item = trimmed(
                list.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start), kPunctuation);
            if (!item.empty()) {
                subtasks.push_back(json::object {{"title", toUtf8(item)}, {"duration", kDefaultMinutes}});
            }
            if (end == std::u32string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    // One item is no list: the colon in "3:30开会" leaves only 30开会, which is dropped in favour of
    // the meeting template.
    if (subtasks.size() < 2) {
        subtasks.clear();
        std::u32string lower = input;
        for (char32_t &c : lower) {
            if (c >= U'A' && c <= U'Z') {
                c = c - U'A' + U'a';
            }
        }
        const std::vector<Step> *steps = &kGeneralSteps;
        for (const auto &candidate : templates()) {
            if (containsAny(lower, candidate.words)) {
                steps = &candidate.steps;
                break;
            }
        }
        for (const auto &step : *steps) {
            subtasks.push_back(
                json::object {{"title", step.title}, {"duration", step.minutes}, {"importance", step.importance}});
        }
    }
    return json::object {{"parentTask", json::object {{"title", subject}}}, {"subtasks", std::move(subtasks)},
        {"followUpQuestion", "请为父任务设置截止时间，子任务会从截止时间倒排到工作时间内。"}};
}

} // namespace corvane::assistantrules
