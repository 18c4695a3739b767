#include "domain/assistant/AssistantDates.h"

#include <algorithm>
#include <array>

#include "domain/assistant/AssistantDateRules.h"
#include "domain/assistant/AssistantText.h"

namespace corvane::assistantdates {

using assistanttext::isBlank;

namespace {

const Words kDeadlineWords {U"之前", U"以前", U"前"};
const Words kPastDays {U"昨天", U"昨日", U"昨晚", U"昨早", U"昨夜"};
const Words kDaysBeforeYesterday {U"大前天", U"前天"};
const Words kWeekWords {U"周", U"星期", U"礼拜"};
// Between the two ends of a range.
const Words kRangeMarks {U"——", U"—", U"到", U"至", U"-", U"~", U"～", U"－", U"ー", U"–"};

// "Before" that begins a word of its own (前台, 前面).
constexpr std::u32string_view kNotDeadline = U"台面往端辈任景列线夕期沿锋排卫方门";
// 快一点, 晚一点: "a little", not one o'clock.
constexpr std::u32string_view kComparatives = U"快慢早多少好小大差高低远近轻重";
// 提前天数 and the like hold no 前天.
constexpr std::u32string_view kBeforeNoPastDay = U"提之以向往";
constexpr std::u32string_view kWeekdayChars = U"一二三四五六七日天1234567";
// A character no rule reads: days gone are masked with it.
constexpr char32_t kMask = U'\uE000';

// In order of precedence on equal length, after 今天 (read first, apart, for its bare form).
constexpr std::array<Rule, 12> kRules {comingDay, later, weekday, monthDay, within, repetition, dayOfMonth, monthEnd,
    lunarDate, yearDate, numericDate, shortNumericDate};

// The longest match of all rules; on equal length the earlier rule.
std::optional<Match> bestRule(const Text &text, std::int64_t nowMs, bool bareToday)
{
    std::optional<Match> best = today(text, nowMs, bareToday);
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

// A clock time that begins at `pos`, on `baseMs`'s day: an hour with 点, 时, a colon or am/pm after
// it (3点, 10时30分, 9:30, 3pm, 6点30pm), perhaps a part of the day or am/pm before it; or a part
// of the day alone (中午, 下午). A time without its own part of the day takes `fallbackPeriod`.
std::optional<Match> matchTimeAt(
    const Text &text, std::size_t pos, std::int64_t baseMs, std::u32string_view fallbackPeriod)
{
    const std::u32string_view view(text);
    for (const bool withPeriod : {true, false}) {
        const std::size_t period = withPeriod ? periodAt(text, pos) : 0;
        if (withPeriod && period == 0) {
            continue;
        }
        const std::size_t hourAt = pos + period + (period > 0 ? blanksAt(text, pos + period) : 0);
        const std::size_t hour = isHourPlace(text, hourAt) ? numberAt(text, hourAt) : 0;
        if (hour == 0) {
            continue;
        }
        std::size_t end = hourAt + hour;
        end += blanksAt(text, end);
        const std::size_t mark = clockMarkAt(text, hourAt, end);
        const std::size_t minuteStart = end + mark;
        std::size_t minute = 0;
        std::size_t meridiem = 0;
        if (mark > 0) {
            minute = minuteAt(text, minuteStart);
            end = minuteStart + minute;
            end += at(text, end) == U'分' ? 1 : 0;
            end += secondsAt(text, end);
            const std::size_t gap = blanksAt(text, end);
            meridiem = meridiemAt(text, end + gap);
            end += meridiem > 0 ? gap + meridiem : 0;
        } else if ((meridiem = meridiemAt(text, end)) > 0) {
            end += meridiem;
        } else {
            continue;
        }
        const int typedHour = numberValue(view.substr(hourAt, hour));
        const int minutes = minute > 0 ? minuteValue(view.substr(minuteStart, minute)) : 0;
        const std::u32string_view own = meridiem > 0 ? view.substr(end - meridiem, meridiem) : view.substr(pos, period);
        const std::u32string_view periodWord = own.empty() ? fallbackPeriod : own;
        Match match = wholeMatch(text, pos, end, localAt(baseMs, 0, adjustHour(typedHour, periodWord), minutes), true);
        match.dayMs = localAt(baseMs, 0, 0, 0);
        match.period = Text(periodWord);
        match.ownPeriod = !own.empty();
        match.noDate = !isClockTime(typedHour, minutes);
        return match;
    }
    if (const std::size_t part = dayPartAt(text, pos); part > 0) {
        const std::u32string_view word = view.substr(pos, part);
        Match match = wholeMatch(text, pos, pos + part, localAt(baseMs, 0, periodDefaultHour(word), 0), true);
        match.dayMs = localAt(baseMs, 0, 0, 0);
        match.period = Text(word);
        match.ownPeriod = true;
        return match;
    }
    return std::nullopt;
}

// The first clock time in the text.
std::optional<Match> matchTime(const Text &text, std::int64_t baseMs, std::u32string_view fallbackPeriod)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (auto match = matchTimeAt(text, pos, baseMs, fallbackPeriod)) {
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

// Length of a day gone at `pos` (昨天, 前天, 上周五, 上个礼拜五), or 0.
std::size_t pastDayAt(const Text &text, std::size_t pos)
{
    if (const std::size_t word = wordAt(text, pos, kDaysBeforeYesterday); word > 0) {
        return pos > 0 && isIn(kBeforeNoPastDay, text[pos - 1]) ? 0 : word;
    }
    if (const std::size_t word = wordAt(text, pos, kPastDays); word > 0) {
        return word;
    }
    if (at(text, pos) != U'上') {
        return 0;
    }
    const std::size_t week = pos + 1 + (at(text, pos + 1) == U'个' ? 1 : 0);
    const std::size_t word = wordAt(text, week, kWeekWords);
    return word > 0 && isIn(kWeekdayChars, at(text, week + word)) ? week + word + 1 - pos : 0;
}

// The text with days gone and their times (昨晚8点, 前天下午三点) masked, so that no rule reads
// them, nor their time as today's; same length.
Text maskPast(const Text &text)
{
    Text masked = text;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t word = pastDayAt(text, pos);
        if (word == 0) {
            ++pos;
            continue;
        }
        std::size_t end = pos + word;
        while (at(text, end) == U'的' || isBlank(at(text, end))) {
            ++end;
        }
        if (const std::size_t period = isLatin(at(text, end)) ? 0 : periodAt(text, end); period > 0) {
            end += period + blanksAt(text, end + period);
        }
        if (const std::size_t hour = numberAt(text, end); hour > 0) {
            const std::size_t markAt = end + hour + blanksAt(text, end + hour);
            if (const std::size_t mark = clockMarkAt(text, end, markAt); mark > 0) {
                end = markAt + mark;
                end += minuteAt(text, end);
                end += at(text, end) == U'分' ? 1 : 0;
            }
        }
        std::fill(masked.begin() + static_cast<std::ptrdiff_t>(pos), masked.begin() + static_cast<std::ptrdiff_t>(end),
            kMask);
        pos = end;
    }
    return masked;
}

// A text as read (`masked`) and as typed, cut alike.
struct Cut {
    Text masked;
    Text text;
    std::size_t length = 0; // a 前 after the words included
    bool before = false;
};

// Both texts without `length` characters at `index`, and without a 前 (周五前提交) right after them.
Cut cutAt(const Text &masked, const Text &text, std::size_t index, std::size_t length)
{
    const std::size_t words = index + length;
    const std::size_t deadline = wordAt(masked, words, kDeadlineWords);
    const bool before = deadline > 0 && !isIn(kNotDeadline, at(masked, words + deadline));
    const std::size_t end = words + (before ? deadline : 0);
    Cut cut {masked, text, end - index, before};
    cut.masked.erase(index, cut.length);
    cut.text.erase(index, cut.length);
    return cut;
}

// What a text says of a date, and where its words were.
struct Reading {
    std::int64_t atMs = 0; // the start, or the due time of a deadline
    std::int64_t dayMs = 0; // the day named, before a clock time may have moved `atMs` past it
    std::optional<std::int64_t> endMs; // the end of a range
    bool deadline = false;
    bool hasTime = false;
    bool noDate = false;
    Text title; // the text without the date words, not yet trimmed
    std::size_t end = 0; // where the date words end in the text
    Text period;
};

// The longest rule, or a clock time alone (today, or tomorrow once it has passed). The first clock
// time outside the rule's words sets the time of the chosen day, so 周三三点 is Wednesday at 3, not
// an hour 33.
std::optional<Reading> readAt(const Text &text, std::int64_t nowMs, bool bareToday)
{
    const Text masked = maskPast(text);
    const auto rule = bestRule(masked, nowMs, bareToday);
    const auto chosen = rule ? rule : nextTimeOnly(masked, nowMs);
    if (!chosen) {
        return std::nullopt;
    }
    Reading reading;
    if (chosen->noDate) {
        reading.noDate = true;
        return reading;
    }
    const Cut first = cutAt(masked, text, chosen->begin, chosen->removeText.size());
    const auto time = rule ? matchTime(first.masked, chosen->dayMs.value_or(chosen->atMs), chosen->impliedPeriod)
                           : std::optional<Match>();
    if (time && time->noDate) {
        reading.noDate = true;
        return reading;
    }
    reading.atMs = time ? time->atMs : chosen->atMs;
    reading.dayMs = chosen->dayMs.value_or(localAt(chosen->atMs, 0, 0, 0));
    reading.deadline = chosen->deadline || first.before;
    reading.hasTime = chosen->hasTime || time.has_value();
    reading.title = first.text;
    reading.end = chosen->begin + first.length;
    reading.period = time ? time->period : chosen->period;
    if (time) {
        const Cut second = cutAt(first.masked, first.text, time->begin, time->removeText.size());
        reading.title = second.text;
        reading.deadline = reading.deadline || second.before;
        // Back in the text's own places: the time lies after the cut words or before them.
        const std::size_t timeAt = time->begin >= chosen->begin ? time->begin + first.length : time->begin;
        reading.end = std::max(reading.end, timeAt + second.length);
    }
    return reading;
}

// A day at the very start of the text; a repetition or a deadline is no end of a range.
std::optional<Match> leadingDay(const Text &text, std::int64_t nowMs)
{
    auto rule = bestRule(text, nowMs, true);
    const bool fits = rule && rule->begin == 0 && !rule->deadline && rule->matchText.rfind(U"每", 0) != 0;
    return fits ? rule : std::nullopt;
}

struct End {
    std::int64_t atMs = 0;
    std::size_t length = 0; // of the end's words at the start of the text after the mark
    bool noDate = false;
};

// The end of a range at the very start of `typed`, read against its start. It takes the start's
// day and part of the day when it names none; a day it names counts from the start's; a last day
// named without a time ends at 18:00. An end before the start is none, except a time with its own
// part of the day, which is the next day's (晚上11点到凌晨2点).
std::optional<End> readEnd(const Text &typed, std::int64_t nowMs, const Reading &start)
{
    const Text text = maskPast(typed);
    auto rule = leadingDay(text, nowMs);
    if (rule && rule->nextOccurrence) {
        rule = leadingDay(text, localAt(start.atMs, 0, 0, 0));
    }
    if (rule && rule->noDate) {
        return End {0, 0, true};
    }
    const std::size_t dayLength = rule ? rule->removeText.size() : 0;
    const std::size_t timeAt = dayLength + blanksAt(text, dayLength);
    const std::int64_t day = rule ? rule->dayMs.value_or(localAt(rule->atMs, 0, 0, 0)) : start.dayMs;
    auto time = matchTimeAt(text, timeAt, day, rule ? std::u32string_view(rule->impliedPeriod) : start.period);
    if (time && time->noDate) {
        return End {0, 0, true};
    }
    if (!rule && !time) {
        return std::nullopt;
    }
    std::int64_t date = time ? time->atMs : (rule->hasTime ? rule->atMs : localAt(day, 0, kDeadlineHour, 0));
    if (!rule && time->ownPeriod && date <= start.atMs) {
        time = matchTimeAt(text, timeAt, localAt(start.dayMs, 1, 0, 0), {});
        date = time ? time->atMs : date;
    }
    if (date <= start.atMs) {
        return std::nullopt;
    }
    // Counted on into another year only to an earlier month (12月30日到1月2日); 3月10日到3月8日 is no
    // year-long range.
    const std::tm from = localParts(start.atMs);
    const std::tm to = localParts(date);
    if (rule && rule->nextOccurrence && to.tm_year > from.tm_year && to.tm_mon >= from.tm_mon) {
        return std::nullopt;
    }
    return End {date, time ? time->begin + time->consumed : dayLength};
}

// The first range in the text: A到B, A至B, A-B, A~B, A—B, where A's date or time words end right
// before the mark and B's begin right after it; read as A with B's time as its end. Counts such as
// 3到5天 or 3-5个工作日 are no ranges.
std::optional<Reading> readRange(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t blanks = blanksAt(text, pos);
        const std::size_t mark = wordAt(text, pos + blanks, kRangeMarks);
        if (mark == 0) {
            ++pos;
            continue;
        }
        const std::size_t after = pos + blanks + mark + blanksAt(text, pos + blanks + mark);
        const Text left = text.substr(0, pos);
        const Text right = text.substr(after);
        pos = after;
        auto start = left.empty() || right.empty() ? std::nullopt : readAt(left, nowMs, true);
        if (!start || start->noDate || start->deadline || start->end != left.size()) {
            continue;
        }
        const auto end = readEnd(right, nowMs, *start);
        if (end && end->noDate) {
            Reading impossible;
            impossible.noDate = true;
            return impossible;
        }
        if (!end) {
            continue;
        }
        // 从 before the start belongs to the range (从今早八点至下午11点).
        std::size_t keep = start->title.size();
        while (keep > 0 && isBlank(start->title[keep - 1])) {
            --keep;
        }
        if (keep > 0 && start->title[keep - 1] == U'从') {
            start->title.erase(keep - 1);
        }
        start->title += right.substr(end->length);
        start->endMs = end->atMs;
        return start;
    }
    return std::nullopt;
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
    auto reading = readRange(text, nowMs);
    if (!reading) {
        reading = readAt(text, nowMs, false);
    }
    if (!reading || reading->noDate) {
        return std::nullopt;
    }
    Text title = trimmed(reading->title, isFiller);
    if (title.empty()) {
        title = trimmed(text, isBlank);
    }
    DateReading result {
        reading->atMs, assistanttext::toUtf8(title), reading->hasTime, reading->deadline, reading->endMs};
    if (reading->deadline) {
        // Before a day named without a time: due at the end of its working day.
        result.atMs = reading->hasTime ? reading->atMs : deadlineOn(reading->dayMs, nowMs);
        result.endMs = result.atMs;
        result.hasTime = true;
    }
    return result;
}

} // namespace corvane::assistantdates
