#include "domain/AssistantDateRules.h"
#include "domain/AssistantDates.h"

// Days named by month: 12月25日, 5号, 下个月3号, 月底. A day that passed this month or year means the
// next one; a day that exists in no such month is no date. Lunar dates are recognised only so
// that they are not read as Gregorian ones: placing them needs the app's lunar calendar.
namespace corvane::assistantdates {

namespace {

// Eight years always hold a 29 February.
constexpr int kLeapSearchYears = 8;

const Words kMonthPrefixes {U"下个月", U"下月", U"本月", U"这个月", U"这月"};
const Words kMonthEndPrefixes {U"下个", U"下", U"本", U"这个", U"这"};
const Words kLunarWords {U"农历", U"阴历"};

// A count after a month's day (3月5次).
constexpr std::u32string_view kCountsAfterDay = U"次回遍趟个";
// A numbered place or thing is no day of the month (3号线, 5号楼, 5号电池, 3日游, 5日内).
constexpr std::u32string_view kThingsAfterDay
    = U"内游后均制薪元线楼门位房床机车厅馆院台口座室桌柜箱窗码球鞋衣店铺站件包卡";
const Words kThingWordsAfterDay {U"电池", U"会议室", U"教室"};
// Month names that are lunar by themselves (正月, 冬月, 腊月).
constexpr std::u32string_view kLunarMonthNames = U"正冬腊";
constexpr std::u32string_view kLunarNumerals = U"一二三四五六七八九十";

std::int64_t startOfToday(std::int64_t nowMs)
{
    return localAt(nowMs, 0, 0, 0);
}

std::int64_t dayAt(int year, int month, int day)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month;
    parts.tm_mday = day;
    parts.tm_hour = kDefaultHour;
    return localMs(parts);
}

// `month` from 0, may run past 11.
int daysInMonthFrom0(int year, int month)
{
    return daysInMonth(year + month / 12, month % 12 + 1);
}

// Before a bare day of the month: not part of a longer number, a label, 第 or a month.
bool startsDayOfMonth(const Text &text, std::size_t pos)
{
    if (pos == 0) {
        return true;
    }
    const char32_t before = text[pos - 1];
    const bool letter = (before >= U'A' && before <= U'Z') || (before >= U'a' && before <= U'z');
    return !isDigit(before) && !isNumeral(before) && !letter && !isIn(U"#＃第月", before);
}

std::size_t lunarRunAt(const Text &text, std::size_t pos)
{
    std::size_t end = pos;
    while (isIn(kLunarNumerals, at(text, end))) {
        ++end;
    }
    return end - pos;
}

std::size_t digitsAt(const Text &text, std::size_t pos)
{
    std::size_t end = pos;
    while (isDigit(at(text, end))) {
        ++end;
    }
    return end - pos;
}

// The end of a lunar month at `pos` (农历八月, 阴历8月, 正月, 腊月), or 0.
std::size_t lunarMonthEnd(const Text &text, std::size_t pos)
{
    if (const std::size_t word = wordAt(text, pos, kLunarWords); word > 0) {
        std::size_t month = pos + word;
        month += blanksAt(text, month);
        std::size_t length = isIn(kLunarMonthNames, at(text, month)) ? 1 : lunarRunAt(text, month);
        length = length > 0 ? length : digitsAt(text, month);
        if (length > 0 && at(text, month + length) == U'月') {
            return month + length + 1;
        }
    }
    return isIn(kLunarMonthNames, at(text, pos)) && at(text, pos + 1) == U'月' ? pos + 2 : 0;
}

// The end of a lunar day at `pos` (初一, 廿三, 十五, 15日), or 0.
std::size_t lunarDayEnd(const Text &text, std::size_t pos)
{
    std::size_t length = 0;
    if ((at(text, pos) == U'初' && isIn(kLunarNumerals, at(text, pos + 1)))
        || (at(text, pos) == U'廿' && isIn(U"一二三四五六七八九", at(text, pos + 1)))) {
        length = 2;
    } else {
        length = lunarRunAt(text, pos);
        length = length > 0 ? length : digitsAt(text, pos);
    }
    if (length == 0) {
        return 0;
    }
    const std::size_t end = pos + length;
    return end + (at(text, end) == U'日' || at(text, end) == U'号' ? 1 : 0);
}

} // namespace

std::optional<std::int64_t> nextMonthDay(std::int64_t nowMs, int month, int day)
{
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(2000, month)) {
        return std::nullopt;
    }
    const std::int64_t today = startOfToday(nowMs);
    const int year = localParts(nowMs).tm_year + 1900;
    for (int candidate = year; candidate <= year + kLeapSearchYears; ++candidate) {
        if (day > daysInMonth(candidate, month)) {
            continue;
        }
        // Only a day already over moves on: 12月16日下午3点 typed on the morning of 16 December is today.
        if (const std::int64_t ms = dayAt(candidate, month - 1, day); ms >= today) {
            return ms;
        }
    }
    return std::nullopt;
}

std::int64_t firstMonthWithDay(int year, int month, int day)
{
    while (daysInMonthFrom0(year, month) < day) {
        ++month;
    }
    return dayAt(year, month, day);
}

std::int64_t lastDayOfMonth(int year, int month)
{
    return dayAt(year, month + 1, 0);
}

std::optional<Match> monthDay(const Text &text, std::int64_t nowMs)
{
    const auto countAt = [&text](std::size_t pos) { return isIn(kCountsAfterDay, at(text, pos)); };
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const std::size_t month = numberAt(text, pos);
        std::size_t end = pos + month;
        end += blanksAt(text, end);
        if (month == 0 || at(text, end) != U'月') {
            continue;
        }
        ++end;
        end += blanksAt(text, end);
        const std::size_t dayStart = end;
        const std::size_t day = numberAt(text, end);
        if (day == 0) {
            continue;
        }
        end += day;
        end += blanksAt(text, end);
        const bool dayMark = at(text, end) == U'日' || at(text, end) == U'号';
        if (dayMark && !countAt(end + 1)) {
            ++end;
        } else if (countAt(end)) {
            continue;
        }
        const std::u32string_view view(text);
        const auto date
            = nextMonthDay(nowMs, numberValue(view.substr(pos, month)), numberValue(view.substr(dayStart, day)));
        return date ? wholeMatch(text, pos, end, *date) : noDateMatch(text, pos, end);
    }
    return std::nullopt;
}

std::optional<Match> dayOfMonth(const Text &text, std::int64_t nowMs)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const std::size_t prefix = wordAt(text, pos, kMonthPrefixes);
        const std::size_t dayStart = prefix > 0 ? pos + prefix + blanksAt(text, pos + prefix) : pos;
        const std::size_t day = prefix > 0 || startsDayOfMonth(text, pos) ? numberAt(text, dayStart) : 0;
        const std::size_t mark = dayStart + day + blanksAt(text, dayStart + day);
        const bool marked = day > 0 && (at(text, mark) == U'号' || at(text, mark) == U'日');
        if (!marked || isIn(kThingsAfterDay, at(text, mark + 1)) || wordAt(text, mark + 1, kThingWordsAfterDay) > 0) {
            continue;
        }
        const int value = numberValue(std::u32string_view(text).substr(dayStart, day));
        const std::tm now = localParts(nowMs);
        const int year = now.tm_year + 1900;
        if (prefix == 0) {
            // 50号 is a number, not a day.
            if (value < 1 || value > 31) {
                return std::nullopt;
            }
            // This month's, or the next month's that has it once this month's is over.
            const std::int64_t date = firstMonthWithDay(year, now.tm_mon, value);
            return wholeMatch(text, pos, mark + 1,
                date < startOfToday(nowMs) ? firstMonthWithDay(year, now.tm_mon + 1, value) : date);
        }
        const int offset = text[pos] == U'下' ? 1 : 0;
        if (value < 1 || value > daysInMonthFrom0(year, now.tm_mon + offset)) {
            return noDateMatch(text, pos, mark + 1);
        }
        const std::int64_t date = dayAt(year, now.tm_mon + offset, value);
        // 本月3号 said on the 16th is a day already gone.
        return date < startOfToday(nowMs) ? std::nullopt : std::optional(wholeMatch(text, pos, mark + 1, date));
    }
    return std::nullopt;
}

std::optional<Match> monthEnd(const Text &text, std::int64_t nowMs)
{
    const std::tm now = localParts(nowMs);
    const int year = now.tm_year + 1900;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const std::size_t relative = wordAt(text, pos, kMonthEndPrefixes);
        if (relative > 0 && wordAt(text, pos + relative, {U"月底"}) > 0) {
            const int offset = text[pos] == U'下' ? 1 : 0;
            return wholeMatch(text, pos, pos + relative + 2, lastDayOfMonth(year, now.tm_mon + offset));
        }
        const std::size_t number = numberAt(text, pos);
        const std::size_t word = number > 0 ? pos + number + blanksAt(text, pos + number) : pos;
        if (wordAt(text, word, {U"月底"}) == 0) {
            continue;
        }
        if (number == 0) {
            return wholeMatch(text, pos, pos + 2, lastDayOfMonth(year, now.tm_mon));
        }
        const int month = numberValue(std::u32string_view(text).substr(pos, number)) - 1;
        if (month < 0 || month > 11) {
            return noDateMatch(text, pos, word + 2);
        }
        return wholeMatch(text, pos, word + 2, lastDayOfMonth(month < now.tm_mon ? year + 1 : year, month));
    }
    return std::nullopt;
}

std::optional<Match> lunarDate(const Text &text, std::int64_t)
{
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const std::size_t month = lunarMonthEnd(text, pos);
        const std::size_t day = month > 0 ? lunarDayEnd(text, month + blanksAt(text, month)) : 0;
        if (day > 0) {
            return noDateMatch(text, pos, day);
        }
    }
    return std::nullopt;
}

} // namespace corvane::assistantdates
