#include "domain/AssistantDates.h"

#include <algorithm>
#include <array>

#include "domain/AssistantDateRules.h"
#include "domain/AssistantText.h"

namespace corvane::assistantdates {

using assistanttext::isBlank;

namespace {

const Words kPeriods {U"上午", U"下午", U"晚上", U"凌晨", U"早晨", U"清晨", U"中午", U"傍晚", U"半夜"};
// Parts of the day that name a time on their own (中午吃饭).
const Words kDayParts {U"中午", U"傍晚", U"半夜"};
const Words kDeadlineWords {U"之前", U"以前", U"前"};

// "Before" that begins a word of its own (前台, 前面).
constexpr std::u32string_view kNotDeadline = U"台面往端辈任景列线夕期沿锋排卫方门";
// 快一点, 晚一点: "a little", not one o'clock.
constexpr std::u32string_view kComparatives = U"快慢早多少好小大差高低远近轻重";

// In order of precedence on equal length.
constexpr std::array<Rule, 10> kRules {
    today, comingDay, daysLater, weekday, monthDay, hoursLater, repetition, dayOfMonth, monthEnd, lunarDate};

// The longest match of all rules; on equal length the earlier rule.
std::optional<Match> bestRule(const Text &text, std::int64_t nowMs)
{
    std::optional<Match> best;
    for (const Rule rule : kRules) {
        if (auto match = rule(text, nowMs); match && (!best || match->consumed > best->consumed)) {
            best = std::move(match);
        }
    }
    return best;
}

// Not a clock hour: 第三点 (a point made), or 一点 after a comparative (晚一点到, 快一点), which
// means "a little"; 今晚一点 is an hour.
bool isHourPlace(const Text &text, std::size_t pos)
{
    std::size_t run = pos;
    while (run > 0 && (isNumeral(text[run - 1]) || isDigit(text[run - 1]))) {
        --run;
    }
    if (run > 0 && text[run - 1] == U'第') {
        return false;
    }
    if (pos == 0 || text.compare(pos, 2, U"一点") != 0) {
        return true;
    }
    const char32_t before = text[pos - 1];
    const bool lateAsLittle = before == U'晚' && !(pos > 1 && isIn(U"今明傍", text[pos - 2]));
    return !isIn(kComparatives, before) && !lateAsLittle;
}

// The first clock time in the text (an hour needs 点 or a colon; 中午, 傍晚 and 半夜 stand alone),
// on `baseMs`'s day. A time without its own part of the day takes `fallbackPeriod`.
std::optional<Match> matchTime(const Text &text, std::int64_t baseMs, std::u32string_view fallbackPeriod)
{
    const std::u32string_view view(text);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        // With a part of the day before the hour, then without.
        for (const bool withPeriod : {true, false}) {
            const std::size_t period = withPeriod ? wordAt(text, pos, kPeriods) : 0;
            if (withPeriod && period == 0) {
                continue;
            }
            const std::size_t hourAt = pos + period + (period > 0 ? blanksAt(text, pos + period) : 0);
            const std::size_t hour = isHourPlace(text, hourAt) ? numberAt(text, hourAt) : 0;
            const std::size_t mark = hour > 0 ? clockMarkAt(text, hourAt + hour) : 0;
            if (mark == 0) {
                continue;
            }
            const std::size_t minuteStart = hourAt + hour + mark;
            const std::size_t minute = minuteAt(text, minuteStart);
            std::size_t end = minuteStart + minute;
            end += at(text, end) == U'分' ? 1 : 0;
            const int typedHour = numberValue(view.substr(hourAt, hour));
            const int minutes = minute > 0 ? minuteValue(view.substr(minuteStart, minute)) : 0;
            const std::u32string_view periodWord = period > 0 ? view.substr(pos, period) : fallbackPeriod;
            Match match
                = wholeMatch(text, pos, end, localAt(baseMs, 0, adjustHour(typedHour, periodWord), minutes), true);
            match.dayMs = localAt(baseMs, 0, 0, 0);
            match.noDate = !isClockTime(typedHour, minutes);
            return match;
        }
        if (const std::size_t part = wordAt(text, pos, kDayParts); part > 0) {
            Match match = wholeMatch(
                text, pos, pos + part, localAt(baseMs, 0, periodDefaultHour(view.substr(pos, part)), 0), true);
            match.dayMs = localAt(baseMs, 0, 0, 0);
            return match;
        }
    }
    return std::nullopt;
}

// A clock time alone means today, or tomorrow once that minute has passed.
std::optional<Match> nextTimeOnly(const Text &text, std::int64_t nowMs)
{
    auto sameDay = matchTime(text, nowMs, {});
    if (!sameDay || sameDay->noDate) {
        return sameDay;
    }
    const std::tm now = localParts(nowMs);
    const std::int64_t thisMinute = localAt(nowMs, 0, now.tm_hour, now.tm_min);
    return sameDay->atMs < thisMinute ? matchTime(text, localAt(nowMs, 1, 0, 0), {}) : sameDay;
}

// Cuts the first occurrence of `words`, with a 前 right after them (周五前提交); true when it did.
bool cutOut(Text &title, const Text &words)
{
    const auto begin = words.empty() ? Text::npos : title.find(words);
    if (begin == Text::npos) {
        return false;
    }
    const std::size_t end = begin + words.size();
    const std::size_t deadline = wordAt(title, end, kDeadlineWords);
    const bool before = deadline > 0 && !isIn(kNotDeadline, at(title, end + deadline));
    title.erase(begin, end + (before ? deadline : 0) - begin);
    return before;
}

Text trimmed(const Text &text, bool (*edge)(char32_t))
{
    const auto first = std::find_if_not(text.begin(), text.end(), edge);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), edge).base();
    return first < last ? Text(first, last) : Text();
}

bool isFiller(char32_t c)
{
    return c == U'的' || isBlank(c);
}

} // namespace

std::optional<DateReading> readDate(const std::string &input, std::int64_t nowMs)
{
    const Text text = assistanttext::fromUtf8(input);
    const auto rule = bestRule(text, nowMs);
    const auto chosen = rule ? rule : nextTimeOnly(text, nowMs);
    if (!chosen || chosen->noDate) {
        return std::nullopt;
    }
    // The first clock time outside the date words sets the time of the chosen day, so 周三三点 is
    // Wednesday at 3, not an hour 33.
    Text title = text;
    bool deadline = cutOut(title, chosen->removeText);
    const auto time
        = rule ? matchTime(title, chosen->dayMs.value_or(chosen->atMs), chosen->impliedPeriod) : std::optional<Match>();
    if (time && time->noDate) {
        return std::nullopt;
    }
    if (time) {
        deadline = cutOut(title, time->matchText) || deadline;
    }
    title = trimmed(title, isFiller);
    if (title.empty()) {
        title = trimmed(text, isBlank);
    }
    return DateReading {
        time ? time->atMs : chosen->atMs, assistanttext::toUtf8(title), chosen->hasTime || time.has_value(), deadline};
}

} // namespace corvane::assistantdates
