/*
 * Exercises the assistant's offline rules: sorting a request by intent, reading dates out of
 * Chinese text, drafting tasks, breaking them down, finding JSON in a model's answer and planning
 * a day. Each test passes plain text or task lists together with a fixed clock, so results don't
 * depend on when the suite runs. Expected times are built with the same local-time helper as that
 * clock and compared as ISO text or inside whole serialized JSON, which pins field order as well
 * as values.
 */
#include <ctime>
#include <map>

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "domain/assistant/Assistant.h"
#include "domain/assistant/AssistantDates.h"
#include "domain/assistant/AssistantRules.h"
#include "domain/assistant/AssistantSchedule.h"
#include "domain/assistant/AssistantText.h"
#include "domain/kernel/Time.h"

namespace corvane::test {
namespace {

namespace json = boost::json;
using assistant::Intent;

// A local time of the service's zone, as the rules compute them.
std::int64_t local(int month, int day, int hour, int minute, int second = 0, int year = 2026)
{
    // Zeroed first, because mktime reads the other fields too and the ones not set below must not
    // hold garbage.
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value makes mktime work out for itself whether daylight saving applies on that
    // date; 0 would claim that it doesn't and could shift the result by an hour.
    parts.tm_isdst = -1;
    // mktime counts in seconds while the rules count in milliseconds. Widening before the
    // multiplication keeps it in 64 bits.
    return static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
}

std::string iso(std::int64_t ms)
{
    return timeutil::formatIso(ms);
}

// Wednesday 16 December 2026, 10:30:15.
const std::int64_t kNow = local(12, 16, 10, 30, 15);

// The order of the checks matters when a text holds words of two kinds: the first case has both 拆分
// and 安排 and must come out as a breakdown.
TEST(AssistantClassifier, BreakdownWordsWinThenScheduleWordsThenParse)
{
    // Words match anywhere in the text and in either case: "explanation" counts as a schedule
    // request only because "plan" sits inside it. Text without such a word, even an empty one,
    // falls through to Parse.
    const std::vector<std::pair<std::string, Intent>> cases = {
        {"帮我拆分并安排一下", Intent::Breakdown},
        {"把这个拆了", Intent::Breakdown},
        {"Please BREAK DOWN this", Intent::Breakdown},
        {"今天怎么过", Intent::Schedule},
        {"an explanation please", Intent::Schedule},
        {"PLAN my day", Intent::Schedule},
        {"帮我排一下", Intent::Schedule},
        {"明天下午3点开会", Intent::Parse},
        {"", Intent::Parse},
    };
    for (const auto &[text, intent] : cases) {
        EXPECT_EQ(assistant::classify(text), intent) << text;
    }
}

// Compares whole serialized drafts, so an extra, missing or reordered field fails too.
TEST(AssistantRules, DraftsTakeTitleDatesAndImportanceFromTheText)
{
    struct Case {
        std::string text;
        std::string expected; // the whole draft
    };
    // Against kNow these rows show how the times come about. A deadline (前, 之前) fixes the due time
    // and the start is counted back: 下周三前 is due on the 23rd at 18:00 and starts at 17:00. A plain
    // time fixes the start and adds 60 minutes. A range sets its own length, 9 to 11 giving 120.
    // 1月1日 has already passed this year, so it lands in 2027. 2小时后 keeps the seconds of the clock,
    // 12:30:15. Without a date both date fields and the duration are left out and a follow-up
    // question is added.
    const std::vector<Case> cases = {
        {"下周三前整理竞品分析报告，重点看定价策略",
            R"({"title":"整理竞品分析报告","description":"重点看定价策略","startDate":")" + iso(local(12, 23, 17, 0))
                + R"(","dueDate":")" + iso(local(12, 23, 18, 0))
                + R"(","duration":60,"allDay":false,"importance":"medium","tags":[]})"},
        {"明天下午3点开会",
            R"({"title":"开会","startDate":")" + iso(local(12, 17, 15, 0)) + R"(","dueDate":")"
                + iso(local(12, 17, 16, 0)) + R"(","duration":60,"allDay":false,"importance":"medium","tags":[]})"},
        {"紧急：今天下午三点半交报告",
            R"({"title":"交报告","startDate":")" + iso(local(12, 16, 15, 30)) + R"(","dueDate":")"
                + iso(local(12, 16, 16, 30)) + R"(","duration":60,"allDay":false,"importance":"high","tags":[]})"},
        {"1月1日 重要 元旦聚餐 #家庭",
            R"({"title":"元旦聚餐","startDate":")" + iso(local(1, 1, 9, 0, 0, 2027)) + R"(","dueDate":")"
                + iso(local(1, 1, 10, 0, 0, 2027))
                + R"(","duration":60,"allDay":false,"importance":"high","tags":["家庭"]})"},
        {"2小时后提醒我打电话",
            R"({"title":"打电话","startDate":")" + iso(local(12, 16, 12, 30, 15)) + R"(","dueDate":")"
                + iso(local(12, 16, 13, 30, 15))
                + R"(","duration":60,"allDay":false,"importance":"medium","tags":[]})"},
        {"3天后下午2点之前交作业",
            R"({"title":"交作业","startDate":")" + iso(local(12, 19, 13, 0)) + R"(","dueDate":")"
                + iso(local(12, 19, 14, 0)) + R"(","duration":60,"allDay":false,"importance":"medium","tags":[]})"},
        {"明天上午9点到11点开会",
            R"({"title":"开会","startDate":")" + iso(local(12, 17, 9, 0)) + R"(","dueDate":")"
                + iso(local(12, 17, 11, 0)) + R"(","duration":120,"allDay":false,"importance":"medium","tags":[]})"},
        {"整理书架，不急",
            R"({"title":"整理书架","allDay":false,"importance":"low","tags":[],"followUpQuestion":"这个任务需要在什么时候完成？"})"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(json::serialize(assistantrules::draftFrom(text, kNow)), expected) << text;
    }
}

// Checks the reader beneath the drafts: the moment it finds and the title that remains once the
// date words are cut out.
TEST(AssistantRules, DateReadingFollowsTheAppsRules)
{
    // A bare 周三 said on a Wednesday means the next one, the 23rd, not today. 下下周二 counts weeks
    // from Monday: this week began on the 14th, so two weeks on is the 28th and its Tuesday the
    // 29th. A day without an hour becomes 09:00. When cutting the date words would leave no title,
    // as in 大后天晚上八点, the whole text stays as the title.
    const std::vector<std::tuple<std::string, std::string, std::int64_t>> cases = {
        {"后天上午10:30体检", "体检", local(12, 18, 10, 30)},
        {"周三开会", "开会", local(12, 23, 9, 0)},
        {"下下周二", "下下周二", local(12, 29, 9, 0)},
        {"明天的会议", "会议", local(12, 17, 9, 0)},
        {"大后天晚上八点", "大后天晚上八点", local(12, 19, 20, 0)},
    };
    for (const auto &[text, title, at] : cases) {
        const auto reading = assistantdates::readDate(text, kNow);
        // Stops here when nothing was read, since the lines below dereference the result.
        ASSERT_TRUE(reading) << text;
        EXPECT_EQ(reading->title, title) << text;
        EXPECT_EQ(iso(reading->atMs), iso(at)) << text;
    }
    // Neither a bare 今天 at 10:30 nor 周末 yields a moment, so the reader returns nothing instead of
    // picking an hour.
    EXPECT_FALSE(assistantdates::readDate("今天开会", kNow));
    EXPECT_FALSE(assistantdates::readDate("周末大扫除", kNow));
}

TEST(AssistantRules, BreakdownsNameTheParentAndGiveTimedSteps)
{
    const auto ppt = assistantrules::breakdownFrom("帮我拆解准备Q2汇报PPT");
    EXPECT_EQ(ppt.at("parentTask").at("title"), "准备Q2汇报PPT");
    // An assertion rather than an expectation, so a wrong count ends the test before the steps are
    // looked at.
    ASSERT_EQ(ppt.at("subtasks").as_array().size(), 5U);
    for (const auto &step : ppt.at("subtasks").as_array()) {
        EXPECT_GT(step.at("duration").as_int64(), 0);
        EXPECT_FALSE(step.at("title").as_string().empty());
    }
    // A breakdown made from text alone must not carry an id for its parent.
    EXPECT_FALSE(ppt.at("parentTask").as_object().contains("id"));

    // The subject is what remains without the request's wording, whether that stands before it,
    // around it or as quotes. If nothing would remain, as with a lone 拆, the text itself is
    // returned.
    EXPECT_EQ(assistantrules::breakdownSubject("帮我拆解\"准备Q2汇报PPT\"这个任务"), "准备Q2汇报PPT");
    EXPECT_EQ(assistantrules::breakdownSubject("把写年终总结分解一下"), "写年终总结");
    EXPECT_EQ(assistantrules::breakdownSubject("拆"), "拆");

    // Steps the user lists after the colon replace the ready-made ones. Both 、 and ， separate
    // them, and each gets 60 minutes.
    const auto listed = assistantrules::breakdownFrom("把装修新房拆成：设计、采购，施工");
    EXPECT_EQ(listed.at("parentTask").at("title"), "装修新房");
    EXPECT_EQ(json::serialize(listed.at("subtasks")),
        R"([{"title":"设计","duration":60},{"title":"采购","duration":60},{"title":"施工","duration":60}])");
}

TEST(AssistantText, FindsTheLastTitledObjectInAModelsAnswer)
{
    // The last object with a title wins, so B beats A and a later object without a title doesn't
    // displace E. A fenced block outranks position: C is chosen although D follows it. Braces
    // inside a string, as in "F {x}", must not count as the start or end of an object.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(  {"title":"A"} )", R"({"title":"A"})"},
        {R"(好的，这是任务：{"title":"A","tags":[]})", R"({"title":"A","tags":[]})"},
        {R"({"title":"A"} 以及 {"title":"B"})", R"({"title":"B"})"},
        {"说明\n```json\n{\"title\":\"C\"}\n```\n{\"title\":\"D\"}", R"({"title":"C"})"},
        {R"({"title":"E"} {"note":"no title"})", R"({"title":"E"})"},
        {R"({"title":"F {x}"})", R"({"title":"F {x}"})"},
    };
    for (const auto &[text, expected] : cases) {
        const auto found = assistanttext::extractObject(text);
        ASSERT_TRUE(found) << text;
        EXPECT_EQ(json::serialize(*found), expected) << text;
    }
    // No object, an object without a title and one cut off halfway all give an empty result, not
    // an exception.
    for (const std::string text : {"", "   ", "没有对象", R"({"name":"x"})", R"({"title":)"}) {
        EXPECT_FALSE(assistanttext::extractObject(text)) << text;
    }
}

TEST(AssistantText, EventStreamFramesPiecesAnErrorAndDone)
{
    // Every piece is wrapped in its own JSON object, so the quotes within it are escaped, and a
    // blank line ends each frame. The pieces needn't be valid JSON by themselves; only their
    // joined text is.
    EXPECT_EQ(assistanttext::eventStream({"{\"ti", "tle\"}"}, std::nullopt),
        "data: {\"content\":\"{\\\"ti\"}\n\ndata: {\"content\":\"tle\\\"}\"}\n\ndata: [DONE]\n\n");
    // An error is still followed by [DONE], so a reader can wait for the same ending in both
    // outcomes.
    EXPECT_EQ(assistanttext::eventStream({}, std::string("AI 流式响应中断，请重试")),
        "data: {\"error\":\"AI 流式响应中断，请重试\"}\n\ndata: [DONE]\n\n");
    // Never half a character: each piece is whole three-byte characters.
    const auto pieces = assistanttext::splitPieces("整理竞品分析报告", 4);
    // The eight characters take 24 bytes and come out as four pieces of 6.
    EXPECT_EQ(pieces, (std::vector<std::string> {"整理", "竞品", "分析", "报告"}));
}

TEST(AssistantSchedule, SortsOpenTasksIntoEnergyLevelsWithDueTimesInTheSlots)
{
    // Before the first slot opens, so the due times below count from the slot and not from the
    // clock.
    const std::int64_t now = local(12, 16, 8, 2);
    using assistantschedule::OpenTask;
    // Fields in order: id, title, importance, due time, minutes. The optional start that follows
    // is left off here and so stays empty.
    const std::vector<OpenTask> tasks = {
        {"t-low", "整理书签", "low", std::nullopt, std::nullopt},
        {"t-over", "补交报销", "medium", local(12, 15, 18, 0), 45},
        {"t-today", "回复客户", "medium", local(12, 16, 20, 0), std::nullopt},
        {"t-week", "读论文", "medium", local(12, 20, 18, 0), 90},
        {"t-short", "订会议室", "medium", std::nullopt, 10},
        {"t-high", "写方案", "high", std::nullopt, 120},
    };
    const auto plan = assistantschedule::planDay(tasks, assistantschedule::defaultSlots(), now);
    const auto ids = [&plan](const char *level) {
        std::vector<std::string> out;
        for (const auto &item : plan.at("mapped").at(level).as_array()) {
            out.emplace_back(item.at("id").as_string());
        }
        return out;
    };
    // Urgency can outrank importance: the overdue and due-today tasks are only medium, yet stand
    // ahead of the high one without a due date. A due date four days off gives L3; the ten-minute
    // task and the low one go to L2.
    EXPECT_EQ(ids("L4"), (std::vector<std::string> {"t-over", "t-today", "t-high"}));
    EXPECT_EQ(ids("L3"), (std::vector<std::string> {"t-week"}));
    EXPECT_EQ(ids("L2"), (std::vector<std::string> {"t-short", "t-low"}));

    const auto &first = plan.at("mapped").at("L4").as_array()[0].as_object();
    EXPECT_EQ(first.at("score").as_double(), 75.0);
    EXPECT_EQ(first.at("duration").as_int64(), 45);
    // 09:45 is the slot's opening at 09:00 plus the task's 45 minutes. The next task continues
    // from there, 09:45 plus 30 being 10:15.
    EXPECT_EQ(first.at("suggestedDueDate").as_string(), iso(local(12, 16, 9, 45)));
    // Without a duration 30 minutes; the 120 minutes of the third no longer fit before 11:30.
    EXPECT_EQ(plan.at("mapped").at("L4").as_array()[1].at("suggestedDueDate").as_string(), iso(local(12, 16, 10, 15)));
    // 10:15 plus 120 minutes would be 12:15. The task keeps its place in the level and only loses
    // the suggested time.
    EXPECT_FALSE(plan.at("mapped").at("L4").as_array()[2].as_object().contains("suggestedDueDate"));
    EXPECT_EQ(plan.at("mapped").at("L2").as_array()[0].at("suggestedDueDate").as_string(), iso(local(12, 16, 18, 10)));
    EXPECT_FALSE(plan.at("suggestions").as_array().empty());

    // With no tasks the three levels are still present as empty arrays, so a caller can index them
    // without checking.
    const auto empty = assistantschedule::planDay({}, assistantschedule::defaultSlots(), now);
    EXPECT_EQ(json::serialize(empty),
        R"({"mapped":{"L4":[],"L3":[],"L2":[]},"suggestions":[{"suggestion":"今天没有待办任务，可以先创建任务再来排程"}]})");
}

TEST(AssistantSchedule, NoSuggestionFallsBeforeATasksStart)
{
    const std::int64_t now = local(12, 17, 8, 0);
    using assistantschedule::OpenTask;
    // The sixth field is the earliest start. The last task has none and could go anywhere in the
    // slot.
    const std::vector<OpenTask> tasks = {
        {"t-tomorrow", "明天的评审", "high", local(12, 18, 18, 0), 60, local(12, 18, 9, 0)},
        {"t-ten", "十点后的电话", "high", std::nullopt, 30, local(12, 17, 10, 0)},
        {"t-any", "随时可做", "high", std::nullopt, 30},
    };
    const auto plan = assistantschedule::planDay(tasks, assistantschedule::defaultSlots(), now);
    // Gathers all levels into one map, so the test doesn't depend on which level a task lands in.
    // An empty string means listed without a time; a missing key means not listed at all.
    std::map<std::string, std::string> due;
    for (const char *level : {"L4", "L3", "L2"}) {
        for (const auto &item : plan.at("mapped").at(level).as_array()) {
            const auto *suggested = item.as_object().if_contains("suggestedDueDate");
            due[std::string(item.at("id").as_string())] = suggested ? std::string(suggested->as_string()) : "";
        }
    }
    // Tomorrow's task is not today's work; the ten o'clock one ends half an hour after its start,
    // and the next follows it.
    EXPECT_FALSE(due.contains("t-tomorrow"));
    EXPECT_EQ(due.at("t-ten"), iso(local(12, 17, 10, 30)));
    // 10:30 plus 30 minutes. The unrestricted task isn't moved into the free time before ten
    // o'clock.
    EXPECT_EQ(due.at("t-any"), iso(local(12, 17, 11, 0)));
}

// Five equal tasks overfill L4, which takes three here; the other two move to L3 instead of being
// dropped.
TEST(AssistantSchedule, FullLevelsPassTheRestDownAndSlotsComeFromTheProfile)
{
    const std::int64_t now = local(12, 16, 6, 0);
    std::vector<assistantschedule::OpenTask> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back({"h" + std::to_string(i), "任务" + std::to_string(i), "high", std::nullopt, 30});
    }
    const json::array earlyBird {
        json::object {{"level", "L4"}, {"start", "07:00"}, {"end", "11:00"}, {"color", "#FF4D4F"}}};
    const auto plan = assistantschedule::planDay(tasks, earlyBird, now);
    EXPECT_EQ(plan.at("mapped").at("L4").as_array().size(), 3U);
    EXPECT_EQ(plan.at("mapped").at("L3").as_array().size(), 2U);
    // The profile's slot opens at 07:00, after the 06:00 clock, and the first task takes 30
    // minutes.
    EXPECT_EQ(plan.at("mapped").at("L4").as_array()[0].at("suggestedDueDate").as_string(), iso(local(12, 16, 7, 30)));
    // No L3 slot in this profile: the items come without a due time.
    EXPECT_FALSE(plan.at("mapped").at("L3").as_array()[0].as_object().contains("suggestedDueDate"));
}

} // namespace
} // namespace corvane::test
