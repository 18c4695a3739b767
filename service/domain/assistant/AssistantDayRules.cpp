#include <algorithm>
#include <utility>

#include "domain/assistant/AssistantDateRules.h"
#include "domain/assistant/AssistantDates.h"
#include "domain/assistant/AssistantText.h"

// Days named from today: 今天/明天/后天 with a part of the day or a time, weekdays, and the first
// day of a repetition (每天, 每周三, 每月15日, 每年3月5日).
namespace corvane::assistantdates {

namespace {

const Words kPeriods {
    U"上午", U"下午", U"晚上", U"凌晨", U"早晨", U"清晨", U"早上", U"中午", U"傍晚", U"半夜", U"夜里", U"夜晚"};
// After 明天 and the like, 早晨 and 清晨 are not used: 明早 says it.
const Words kComingDayPeriods {U"上午", U"下午", U"晚上", U"早上", U"凌晨", U"中午", U"傍晚", U"半夜", U"夜里"};
const Words kTodayWords {U"今天", U"今日", U"今晚", U"今早", U"今晨"};
const Words kComingDayWords {U"大后天", U"后天", U"明天", U"明日", U"明早", U"明晚", U"明晨"};
const Words kWeekWords {U"周", U"星期", U"礼拜"};
const Words kWeekPrefixes {U"下下个", U"下下", U"下个", U"下", U"这个", U"这", U"本"};
// A weekday right before a title, perhaps after one more character, is a name (周一鸣老师).
const Words kTitles {U"老师", U"同学", U"先生", U"女士", U"律师", U"师傅", U"教授", U"阿姨", U"叔叔"};
const Words kRepetitions {U"每天", U"每周", U"每月", U"每年"};

// A count after a weekday (一周三次) or the weather (周天气).
constexpr std::u32string_view kCountsAfterWeekday = U"次回遍趟个气";
// A week word after a count, 上 or 个 is no coming weekday (两周一次, 上周五, 上个礼拜五).
constexpr std::u32string_view kBeforeWeekWord = U"0123456789一二两三四五六七八九十几上个";

// The part of the day a day word says by itself: 今晚8点 is 20:00.
std::u32string_view impliedPeriod(std::u32string_view dayWord)
{
    if (dayWord == U"今晚" || dayWord == U"明晚") {
        return U"晚上";
    }
    if (dayWord == U"今早" || dayWord == U"今晨" || dayWord == U"明早" || dayWord == U"明晨") {
        return U"早晨";
    }
    return {};
}

Text trimEnd(Text text)
{
    while (!text.empty() && assistanttext::isBlank(text.back())) {
        text.pop_back();
    }
    return text;
}

// A day word at `begin`, perhaps a part of the day and perhaps an hour: the day `offset` days on.
// With an hour only the day word leaves the title, and the time is read again from the rest; a
// part of the day without one leaves with it (明天下午写周报 is 写周报) and holds for a later time.
std::optional<Match> dayWithClock(
    const Text &text, std::size_t begin, std::size_t word, int offset, bool today, bool bareToday, std::int64_t nowMs)
{
    const Text dayWord = text.substr(begin, word);
    std::size_t pos = begin + word;
    while (today && (at(text, pos) == U'的' || assistanttext::isBlank(at(text, pos)))) {
        ++pos;
    }
    const std::size_t periodLength = wordAt(text, pos, today ? kPeriods : kComingDayPeriods);
    const Text periodText = text.substr(pos, periodLength);
    pos += periodLength;
    if (periodLength > 0) {
        pos += blanksAt(text, pos);
    }
    const std::size_t prefixEnd = pos;
    const std::size_t hourLength = numberAt(text, pos);
    std::size_t markLength = 0;
    std::size_t minuteLength = 0;
    if (hourLength > 0) {
        pos += hourLength;
        markLength = clockMarkAt(text, prefixEnd, pos);
        pos += markLength;
        minuteLength = minuteAt(text, pos);
        pos += minuteLength;
        pos += at(text, pos) == U'分' ? 1 : 0;
    }
    // 今天 alone names no time of day; it names a day only as one end of a range (今天到周五).
    if (today && !bareToday && (dayWord == U"今天" || dayWord == U"今日") && periodLength == 0 && markLength == 0) {
        return std::nullopt;
    }
    // A bare numeral is an hour only with 点 or a colon after it, or a part of the day before it:
    // 明天一起吃饭 is not 01:00.
    const bool withHour = hourLength > 0 && (periodLength > 0 || markLength > 0);
    const Text implied = !withHour && periodLength > 0 ? periodText : Text(impliedPeriod(dayWord));
    const Text period = periodLength > 0 ? periodText : implied;
    const std::u32string_view view(text);
    const int typedHour = withHour ? numberValue(view.substr(prefixEnd, hourLength)) : 0;
    const int minute = withHour && minuteLength > 0
        ? minuteValue(view.substr(prefixEnd + hourLength + markLength, minuteLength))
        : 0;
    const int hour = withHour ? adjustHour(typedHour, period) : periodDefaultHour(period);
    const std::size_t end = withHour ? pos : prefixEnd;

    Match match = wholeMatch(text, begin, end, localAt(nowMs, offset, hour, minute), withHour || !period.empty());
    match.dayMs = localAt(nowMs, offset, 0, 0);
    match.removeText = !withHour && periodLength > 0 ? trimEnd(text.substr(begin, prefixEnd - begin)) : dayWord;
    match.impliedPeriod = implied;
    match.period = period;
    match.ownPeriod = periodLength > 0;
    match.noDate = withHour && !isClockTime(typedHour, minute);
    return match;
}

// 1 Monday … 7 Sunday (日 and 天 are Sunday); 0 for no weekday.
int weekdayNumber(char32_t c)
{
    if (c == U'日' || c == U'天') {
        return 7;
    }
    if (c >= U'1' && c <= U'7') {
        return static_cast<int>(c - U'0');
    }
    const auto chinese = std::u32string_view(U"一二三四五六七").find(c);
    return chinese == std::u32string_view::npos ? 0 : static_cast<int>(chinese) + 1;
}

bool endsWeekday(const Text &text, std::size_t pos)
{
    if (isIn(kCountsAfterWeekday, at(text, pos)) || wordAt(text, pos, kTitles) > 0) {
        return false;
    }
    return !(at(text, pos) >= 0x4E00 && at(text, pos) <= 0x9FFF && wordAt(text, pos + 1, kTitles) > 0);
}

struct Weekday {
    int day = 0;
    std::size_t end = 0;
};

// 周三, 星期天, 礼拜7 at `pos` (or just the day, where the week word may be left out).
std::optional<Weekday> weekdayAt(const Text &text, std::size_t pos, bool weekWordOptional)
{
    if (const std::size_t week = wordAt(text, pos, kWeekWords); week > 0) {
        const int day = weekdayNumber(at(text, pos + week));
        if (day > 0 && endsWeekday(text, pos + week + 1)) {
            return Weekday {day, pos + week + 1};
        }
    }
    const int day = weekWordOptional ? weekdayNumber(at(text, pos)) : 0;
    if (day > 0 && endsWeekday(text, pos + 1)) {
        return Weekday {day, pos + 1};
    }
    return std::nullopt;
}

// After a count and blanks, a day mark (日 or 号) may close it.
std::size_t afterDayOf(const Text &text, std::size_t pos)
{
    pos += blanksAt(text, pos);
    return pos + (at(text, pos) == U'日' || at(text, pos) == U'号' ? 1 : 0);
}

// Spans from now. Units counted in seconds, minutes and hours are elapsed time; 月 and 钟 count
// only with 个 (3月后 is "after March").
const Words kSpanUnits {
    U"秒钟", U"秒", U"分钟", U"分", U"小时", U"钟头", U"钟", U"天", U"日", U"周", U"星期", U"礼拜", U"月", U"年"};
const Words kLaterEndings {U"之后", U"过后", U"以后", U"后"};
const Words kWithinEndings {U"之内", U"以内", U"内"};
const Words kThisSpans {U"本周", U"这周", U"这个星期", U"这星期", U"本月", U"这个月", U"这月", U"今天", U"今日"};
constexpr std::int64_t kSecondMs = 1000;
// Counts beyond this name no span of years (2027年后 is "after the year 2027").
constexpr double kMaxSpanYears = 99;
// Nor does any count beyond this; the cap keeps the arithmetic in range.
constexpr double kMaxSpanCount = 100'000;

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    double count = 0;
    bool counted = false; // 个 before the unit
    std::u32string_view unit;
    bool within = false;
};

// A count at `pos`: digits perhaps with a fraction (1.5), numerals, or 半; its length and value.
std::pair<std::size_t, double> countAt(const Text &text, std::size_t pos)
{
    if (isDigit(text[pos])) {
        if (pos > 0 && (isDigit(text[pos - 1]) || text[pos - 1] == U'.')) {
            return {0, 0};
        }
        std::size_t end = pos;
        double value = 0;
        for (; isDigit(at(text, end)); ++end) {
            value = std::min(value * 10 + static_cast<double>(text[end] - U'0'), kMaxSpanCount + 1);
        }
        if (at(text, end) == U'.' && isDigit(at(text, end + 1))) {
            double scale = 0.1;
            for (++end; isDigit(at(text, end)); ++end, scale /= 10) {
                value += static_cast<double>(text[end] - U'0') * scale;
            }
        }
        return {end - pos, value};
    }
    if (text[pos] == U'半') {
        return {1, 0.5};
    }
    const std::size_t numerals = numberAt(text, pos);
    return {numerals, numerals > 0 ? numberValue(std::u32string_view(text).substr(pos, numerals)) : 0};
}

// The first span in the text: a count, perhaps 个 and a further 半 (一个半小时), a unit, an ending.
std::optional<Span> firstSpan(const Text &text)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto [length, value] = countAt(text, pos);
        if (length == 0) {
            continue;
        }
        Span span;
        span.begin = pos;
        span.count = value;
        std::size_t end = pos + length;
        end += blanksAt(text, end);
        span.counted = at(text, end) == U'个';
        end += span.counted ? 1 : 0;
        if (at(text, end) == U'半') {
            span.count += 0.5;
            ++end;
        }
        end += blanksAt(text, end);
        const std::size_t unit = wordAt(text, end, kSpanUnits);
        const std::size_t later = unit > 0 ? wordAt(text, end + unit, kLaterEndings) : 0;
        const std::size_t within = unit > 0 && later == 0 ? wordAt(text, end + unit, kWithinEndings) : 0;
        if (later + within == 0) {
            continue;
        }
        span.unit = std::u32string_view(text).substr(end, unit);
        span.within = within > 0;
        span.end = end + unit + later + within;
        return span;
    }
    return std::nullopt;
}

// The same day of the month `months` on at 09:00; a day the month lacks is its last (1月31日 + 1个月).
std::int64_t monthsOn(std::int64_t nowMs, int months)
{
    const std::tm now = localParts(nowMs);
    const int total = now.tm_mon + months;
    std::tm parts {};
    parts.tm_year = now.tm_year + total / 12;
    parts.tm_mon = total % 12;
    parts.tm_mday = std::min(now.tm_mday, daysInMonth(parts.tm_year + 1900, parts.tm_mon + 1));
    parts.tm_hour = kDefaultHour;
    return localMs(parts);
}

struct SpanEnd {
    std::int64_t atMs = 0;
    bool clock = false;
};

// The moment a span names, or nothing when its words are no span (半天, 3月后, 半分钟).
std::optional<SpanEnd> spanEnd(const Span &span, std::int64_t nowMs)
{
    if (((span.unit == U"钟" || span.unit == U"月") && !span.counted) || span.count > kMaxSpanCount) {
        return std::nullopt;
    }
    const bool whole = span.count == static_cast<double>(static_cast<std::int64_t>(span.count));
    std::int64_t unitMs = 0;
    if (span.unit == U"秒钟" || span.unit == U"秒") {
        unitMs = kSecondMs;
    } else if (span.unit == U"分钟" || span.unit == U"分") {
        unitMs = kMinuteMs;
    } else if (span.unit == U"小时" || span.unit == U"钟头" || span.unit == U"钟") {
        unitMs = kHourMs;
    }
    if (unitMs > 0) {
        // Part of a second or minute is no span worth a date; part of an hour is (1.5小时).
        if (!whole && unitMs != kHourMs) {
            return std::nullopt;
        }
        return SpanEnd {nowMs + static_cast<std::int64_t>(span.count * static_cast<double>(unitMs)), true};
    }
    // Half a year is six months; part of a day or week says no day.
    const double months = span.count * 12;
    if (!whole && (span.unit != U"年" || months != static_cast<double>(static_cast<std::int64_t>(months)))) {
        return std::nullopt;
    }
    const auto count = static_cast<int>(span.count);
    if (span.unit == U"月") {
        return SpanEnd {monthsOn(nowMs, count)};
    }
    if (span.unit == U"年") {
        return span.count > kMaxSpanYears ? std::nullopt
                                          : std::optional(SpanEnd {monthsOn(nowMs, static_cast<int>(months))});
    }
    const int days = span.unit == U"天" || span.unit == U"日" ? count : count * 7;
    return SpanEnd {localAt(nowMs, days, kDefaultHour, 0)};
}

} // namespace

std::optional<Match> today(const Text &text, std::int64_t nowMs, bool bareToday)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (const std::size_t word = wordAt(text, pos, kTodayWords); word > 0) {
            return dayWithClock(text, pos, word, 0, true, bareToday, nowMs);
        }
    }
    return std::nullopt;
}

std::optional<Match> comingDay(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (const std::size_t word = wordAt(text, pos, kComingDayWords); word > 0) {
            const int offset = word == 3 ? 3 : (text[pos] == U'后' ? 2 : 1);
            return dayWithClock(text, pos, word, offset, false, false, nowMs);
        }
    }
    return std::nullopt;
}

std::optional<Match> weekday(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        // Each prefix in turn, then none.
        for (std::size_t choice = 0; choice <= kWeekPrefixes.size(); ++choice) {
            const std::u32string_view prefix = choice < kWeekPrefixes.size() ? kWeekPrefixes.begin()[choice] : U"";
            const bool fits = prefix.empty() ? pos == 0 || !isIn(kBeforeWeekWord, text[pos - 1])
                                             : text.compare(pos, prefix.size(), prefix) == 0;
            const auto found = fits ? weekdayAt(text, pos + prefix.size(), false) : std::nullopt;
            if (!found) {
                continue;
            }
            const int diff = found->day - isoWeekday(nowMs);
            int days = diff > 0 ? diff : 7 + diff;
            if (!prefix.empty() && prefix[0] == U'下') {
                days = (prefix.size() > 1 && prefix[1] == U'下' ? 14 : 7) + diff;
            } else if (!prefix.empty()) {
                // 本周一 said on a Wednesday names a day already gone.
                if (diff < 0) {
                    return std::nullopt;
                }
                days = diff;
            }
            Match match = wholeMatch(text, pos, found->end, localAt(nowMs, days, kDefaultHour, 0));
            match.nextOccurrence = prefix.empty();
            return match;
        }
    }
    return std::nullopt;
}

std::optional<Match> repetition(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (wordAt(text, pos, kRepetitions) == 0) {
            continue;
        }
        const char32_t every = text[pos + 1];
        const std::size_t rest = pos + 2 + blanksAt(text, pos + 2);
        // A weekday counts today: 每周三 said on a Wednesday starts today.
        if (const auto found = every == U'年' ? std::nullopt : weekdayAt(text, rest, every == U'周')) {
            const int diff = found->day - isoWeekday(nowMs);
            return wholeMatch(text, pos, found->end, localAt(nowMs, diff >= 0 ? diff : diff + 7, kDefaultHour, 0));
        }
        const std::size_t number = numberAt(text, rest);
        const std::u32string_view view(text);
        if (every == U'月' && (number > 0 || at(text, rest) == U'底')) {
            // A day some months lack (31) means the next month that has it; 每月底 is each month's last day.
            const std::size_t end = number > 0 ? afterDayOf(text, rest + number) : rest + 1;
            const int day = number > 0 ? numberValue(view.substr(rest, number)) : 31;
            if (day < 1 || day > 31) {
                return noDateMatch(text, pos, end);
            }
            const std::tm now = localParts(nowMs);
            const auto inMonth = [&](int offset) {
                const int year = now.tm_year + 1900;
                return number > 0 ? firstMonthWithDay(year, now.tm_mon + offset, day)
                                  : lastDayOfMonth(year, now.tm_mon + offset);
            };
            const std::int64_t first = inMonth(0);
            return wholeMatch(text, pos, end, first < nowMs ? inMonth(1) : first);
        }
        if (every == U'年' && number > 0) {
            std::size_t month = rest + number;
            month += blanksAt(text, month);
            const std::size_t dayAt = at(text, month) == U'月' ? month + 1 + blanksAt(text, month + 1) : 0;
            const std::size_t day = dayAt > 0 ? numberAt(text, dayAt) : 0;
            if (day > 0) {
                const std::size_t end = afterDayOf(text, dayAt + day);
                const auto date
                    = nextMonthDay(nowMs, numberValue(view.substr(rest, number)), numberValue(view.substr(dayAt, day)));
                return date ? wholeMatch(text, pos, end, *date) : noDateMatch(text, pos, end);
            }
        }
        return wholeMatch(text, pos, rest, localAt(nowMs, 1, kDefaultHour, 0));
    }
    return std::nullopt;
}

std::int64_t deadlineOn(std::int64_t dayMs, std::int64_t nowMs)
{
    const std::int64_t due = localAt(dayMs, 0, kDeadlineHour, 0);
    return due < nowMs ? localAt(dayMs, 0, 23, 59) : due;
}

std::optional<Match> later(const Text &text, std::int64_t nowMs)
{
    const auto span = firstSpan(text);
    const auto end = span && !span->within ? spanEnd(*span, nowMs) : std::nullopt;
    return end ? std::optional(wholeMatch(text, span->begin, span->end, end->atMs, end->clock)) : std::nullopt;
}

// A deadline counted in seconds, minutes or hours is due exactly that long from now; one counted in
// days or more (3天内, 一周内, 1个月之内), and 本周内, 本月内 and 今天内, at 18:00 of its last day, or
// at 23:59 once that has passed.
std::optional<Match> within(const Text &text, std::int64_t nowMs)
{
    std::optional<Match> match;
    if (const auto span = firstSpan(text); span && span->within) {
        if (const auto end = spanEnd(*span, nowMs)) {
            match
                = wholeMatch(text, span->begin, span->end, end->clock ? end->atMs : deadlineOn(end->atMs, nowMs), true);
        }
    } else {
        for (std::size_t pos = 0; pos < text.size() && !match; ++pos) {
            const std::size_t word = wordAt(text, pos, kThisSpans);
            const std::size_t ending = word > 0 ? wordAt(text, pos + word, kWithinEndings) : 0;
            if (ending == 0) {
                continue;
            }
            const std::tm now = localParts(nowMs);
            std::int64_t last = localAt(nowMs, 0, 0, 0);
            if (text[pos + word - 1] == U'月') {
                last = lastDayOfMonth(now.tm_year + 1900, now.tm_mon);
            } else if (text[pos] != U'今') {
                last = localAt(nowMs, 7 - isoWeekday(nowMs), 0, 0);
            }
            match = wholeMatch(text, pos, pos + word + ending, deadlineOn(last, nowMs), true);
        }
    }
    if (match) {
        match->deadline = true;
    }
    return match;
}

} // namespace corvane::assistantdates
