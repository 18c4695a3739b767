#include "domain/AssistantDateRules.h"
#include "domain/AssistantDates.h"
#include "domain/AssistantText.h"

// Days named from today: 今天/明天/后天 with a part of the day or a time, "N天后", weekdays,
// "N小时后", and the first day of a repetition (每天, 每周三, 每月15日, 每年3月5日).
namespace corvane::assistantdates {

namespace {

const Words kPeriods {U"上午", U"下午", U"晚上", U"凌晨", U"早晨", U"清晨", U"中午", U"傍晚", U"半夜"};
// After 明天 and the like, 早晨 and 清晨 are not used: 明早 says it.
const Words kComingDayPeriods {U"上午", U"下午", U"晚上", U"凌晨", U"中午", U"傍晚", U"半夜"};
const Words kTodayWords {U"今天", U"今晚", U"今早", U"今晨"};
const Words kComingDayWords {U"大后天", U"后天", U"明天", U"明早", U"明晚", U"明晨"};
const Words kWeekWords {U"周", U"星期", U"礼拜"};
const Words kWeekPrefixes {U"下下", U"下", U"这", U"本"};
// A weekday right before a title, perhaps after one more character, is a name (周一鸣老师).
const Words kTitles {U"老师", U"同学", U"先生", U"女士", U"律师", U"师傅", U"教授", U"阿姨", U"叔叔"};
const Words kDurationUnits {U"小时", U"钟头", U"分钟", U"分"};
const Words kRepetitions {U"每天", U"每周", U"每月", U"每年"};

// A count after a weekday (一周三次) or the weather (周天气).
constexpr std::u32string_view kCountsAfterWeekday = U"次回遍趟个气";
// A week word after a count or 上 is no coming weekday (两周一次, 上周五).
constexpr std::u32string_view kBeforeWeekWord = U"0123456789一二两三四五六七八九十几上";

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
    const Text &text, std::size_t begin, std::size_t word, int offset, bool today, std::int64_t nowMs)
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
        markLength = clockMarkAt(text, pos);
        pos += markLength;
        minuteLength = minuteAt(text, pos);
        pos += minuteLength;
        pos += at(text, pos) == U'分' ? 1 : 0;
    }
    // 今天 alone names no time of day.
    if (today && dayWord == U"今天" && periodLength == 0 && markLength == 0) {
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

} // namespace

std::optional<Match> today(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (const std::size_t word = wordAt(text, pos, kTodayWords); word > 0) {
            return dayWithClock(text, pos, word, 0, true, nowMs);
        }
    }
    return std::nullopt;
}

std::optional<Match> comingDay(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (const std::size_t word = wordAt(text, pos, kComingDayWords); word > 0) {
            const int offset = word == 3 ? 3 : (text[pos] == U'后' ? 2 : 1);
            return dayWithClock(text, pos, word, offset, false, nowMs);
        }
    }
    return std::nullopt;
}

std::optional<Match> daysLater(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const std::size_t number = numberAt(text, pos);
        const std::size_t unit = pos + number + blanksAt(text, pos + number);
        if (number > 0 && wordAt(text, unit, {U"天后"}) > 0) {
            const int days = numberValue(std::u32string_view(text).substr(pos, number));
            return wholeMatch(text, pos, unit + 2, localAt(nowMs, days, kDefaultHour, 0));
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
            if (prefix == U"下" || prefix == U"下下") {
                days = (prefix == U"下下" ? 14 : 7) + diff;
            } else if (!prefix.empty()) {
                // 本周一 said on a Wednesday names a day already gone.
                if (diff < 0) {
                    return std::nullopt;
                }
                days = diff;
            }
            return wholeMatch(text, pos, found->end, localAt(nowMs, days, kDefaultHour, 0));
        }
    }
    return std::nullopt;
}

std::optional<Match> hoursLater(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const std::size_t number = numberAt(text, pos);
        const std::size_t unitAt = pos + number + blanksAt(text, pos + number);
        const std::size_t unit = number > 0 ? wordAt(text, unitAt, kDurationUnits) : 0;
        if (unit == 0 || at(text, unitAt + unit) != U'后') {
            continue;
        }
        const bool hours = text[unitAt] == U'小' || text[unitAt] == U'钟';
        const std::int64_t amount = numberValue(std::u32string_view(text).substr(pos, number));
        // Elapsed time: two hours later is two hours later, whatever the clock does meanwhile.
        return wholeMatch(text, pos, unitAt + unit + 1, nowMs + amount * (hours ? kHourMs : kMinuteMs), true);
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

} // namespace corvane::assistantdates
