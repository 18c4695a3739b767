#include <array>
#include <utility>

#include "domain/assistant/AssistantDateRules.h"
#include "domain/assistant/AssistantDates.h"

// Days named by month: 12月25日, 5号, 下个月3号, 月底. A day that passed this month or year means the
// next one; a day that exists in no such month is no date. Lunar dates are recognised only so
// that they are not read as Gregorian ones: placing them needs the app's lunar calendar. Dates
// with their year (2027年3月5日, 2027-03-05) give no date once past, rather than a wrong one.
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

const Words kRelativeYears {U"大后", U"今", U"明", U"后", U"去", U"前"};
const Words kYearDateSeparators {U",", U"，", U"、"};
constexpr std::u32string_view kChineseYearDigits = U"〇一二三四五六七八九";
// Before a short date: no currency sign, letter, number or mark (¥3.5, v3.5, 1.3.5).
constexpr std::u32string_view kBeforeShortDate = U"0123456789./¥$￥＄-";
constexpr std::u32string_view kWeekdayChars = U"一二三四五六日天1234567";
const Words kWeekWords {U"周", U"星期", U"礼拜"};

int relativeYear(std::u32string_view word)
{
    constexpr std::array<std::pair<std::u32string_view, int>, 6> kOffsets {
        {{U"大后", 3}, {U"今", 0}, {U"明", 1}, {U"后", 2}, {U"去", -1}, {U"前", -2}}};
    for (const auto &[name, offset] : kOffsets) {
        if (word == name) {
            return offset;
        }
    }
    return 0;
}

// The year at `pos` before 年: four digits, four Chinese digits (二〇二八, 二零二八) or 明, 后 and the
// like; its length and value, or length 0.
std::pair<std::size_t, int> yearAt(const Text &text, std::size_t pos, int thisYear)
{
    if (digitsAt(text, pos) == 4 && !(pos > 0 && isDigit(text[pos - 1]))) {
        return {4, numberValue(std::u32string_view(text).substr(pos, 4))};
    }
    int year = 0;
    std::size_t length = 0;
    for (; length < 4; ++length) {
        const char32_t c = at(text, pos + length) == U'零' ? U'〇' : at(text, pos + length);
        const auto digit = kChineseYearDigits.find(c);
        if (c == U'\0' || digit == std::u32string_view::npos) {
            break;
        }
        year = year * 10 + static_cast<int>(digit);
    }
    if (length == 4) {
        return {4, year};
    }
    const std::size_t word = wordAt(text, pos, kRelativeYears);
    return {word, thisYear + relativeYear(std::u32string_view(text).substr(pos, word))};
}

// That day at 09:00; no date for a day no month has, or one already over.
Match datedMatch(const Text &text, std::size_t begin, std::size_t end, std::int64_t nowMs, int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return noDateMatch(text, begin, end);
    }
    const std::int64_t date = dayAt(year, month - 1, day);
    return date < startOfToday(nowMs) ? noDateMatch(text, begin, end) : wholeMatch(text, begin, end, date);
}

// What must follow a short date: a weekday, a part of the day or a clock time.
bool timeFollows(const Text &text, std::size_t pos)
{
    pos += blanksAt(text, pos);
    const std::size_t bracket = at(text, pos) == U'（' || at(text, pos) == U'(' ? 1 : 0;
    if (wordAt(text, pos + bracket, kWeekWords) > 0 || (periodAt(text, pos) > 0 && !isLatin(text[pos]))) {
        return true;
    }
    const std::size_t digits = digitsAt(text, pos);
    if (digits == 1 || digits == 2) {
        const std::size_t mark = pos + digits + blanksAt(text, pos + digits);
        return isIn(U":：点时", at(text, mark)) || (isIn(U"AaPp", at(text, mark)) && isIn(U"Mm", at(text, mark + 1)));
    }
    const std::size_t numerals = numberAt(text, pos);
    return numerals > 0 && isIn(U"点时", at(text, pos + numerals));
}

// A bracketed weekday after a short date, (周四) or （星期四）: its length, or 0.
std::size_t bracketedWeekdayAt(const Text &text, std::size_t pos)
{
    const std::size_t open = pos + blanksAt(text, pos);
    if (at(text, open) != U'（' && at(text, open) != U'(') {
        return 0;
    }
    const std::size_t week = wordAt(text, open + 1, kWeekWords);
    const std::size_t day = open + 1 + week;
    const bool closed = at(text, day + 1) == U'）' || at(text, day + 1) == U')';
    return week > 0 && isIn(kWeekdayChars, at(text, day)) && closed ? day + 2 - pos : 0;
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
        if (!date) {
            return noDateMatch(text, pos, end);
        }
        Match match = wholeMatch(text, pos, end, *date);
        match.nextOccurrence = true;
        return match;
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
            Match match = wholeMatch(text, pos, mark + 1,
                date < startOfToday(nowMs) ? firstMonthWithDay(year, now.tm_mon + 1, value) : date);
            match.nextOccurrence = true;
            return match;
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

std::optional<Match> yearDate(const Text &text, std::int64_t nowMs)
{
    const int thisYear = localParts(nowMs).tm_year + 1900;
    const std::u32string_view view(text);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto [length, year] = yearAt(text, pos, thisYear);
        if (length == 0 || at(text, pos + length) != U'年') {
            continue;
        }
        std::size_t month = pos + length + 1;
        while (blanksAt(text, month) > 0 || wordAt(text, month, kYearDateSeparators) > 0) {
            ++month;
        }
        const std::size_t monthLength = numberAt(text, month);
        std::size_t day = month + monthLength;
        day += blanksAt(text, day);
        if (monthLength == 0 || at(text, day) != U'月') {
            continue;
        }
        ++day;
        day += blanksAt(text, day);
        const std::size_t dayLength = numberAt(text, day);
        if (dayLength == 0) {
            continue;
        }
        std::size_t end = day + dayLength;
        const std::size_t mark = end + blanksAt(text, end);
        if ((at(text, mark) == U'日' || at(text, mark) == U'号') && !isIn(kCountsAfterDay, at(text, mark + 1))) {
            end = mark + 1;
        } else if (isIn(kCountsAfterDay, at(text, end))) {
            continue;
        }
        return datedMatch(text, pos, end, nowMs, year, numberValue(view.substr(month, monthLength)),
            numberValue(view.substr(day, dayLength)));
    }
    return std::nullopt;
}

std::optional<Match> numericDate(const Text &text, std::int64_t nowMs)
{
    const std::u32string_view view(text);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if ((pos > 0 && isIn(U"0123456789./-", text[pos - 1])) || digitsAt(text, pos) != 4) {
            continue;
        }
        const char32_t mark = at(text, pos + 4);
        const std::size_t month = pos + 5;
        const std::size_t monthLength = digitsAt(text, month);
        const std::size_t day = month + monthLength + 1;
        const std::size_t dayLength = digitsAt(text, day);
        if (!isIn(U"-/.", mark) || monthLength == 0 || monthLength > 2 || at(text, day - 1) != mark || dayLength == 0
            || dayLength > 2) {
            continue;
        }
        // A T before a time (2027-03-05T14:30) goes with the date.
        const std::size_t end
            = day + dayLength + (at(text, day + dayLength) == U'T' && isDigit(at(text, day + dayLength + 1)) ? 1 : 0);
        return datedMatch(text, pos, end, nowMs, numberValue(view.substr(pos, 4)),
            numberValue(view.substr(month, monthLength)), numberValue(view.substr(day, dayLength)));
    }
    return std::nullopt;
}

// Month and day alone (3/5, 3.5) are a date only before a weekday, a part of the day or a clock
// time; 完成3/5, 3.5元 and 3/5开会 are no dates.
std::optional<Match> shortNumericDate(const Text &text, std::int64_t nowMs)
{
    const std::u32string_view view(text);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (pos > 0 && (isIn(kBeforeShortDate, text[pos - 1]) || isLatin(text[pos - 1]))) {
            continue;
        }
        const std::size_t monthLength = digitsAt(text, pos);
        const char32_t mark = at(text, pos + monthLength);
        const std::size_t day = pos + monthLength + 1;
        const std::size_t dayLength = digitsAt(text, day);
        const std::size_t end = day + dayLength;
        if (monthLength == 0 || monthLength > 2 || (mark != U'/' && mark != U'.') || dayLength == 0 || dayLength > 2
            || isIn(U"./%", at(text, end)) || !timeFollows(text, end)) {
            continue;
        }
        const auto date
            = nextMonthDay(nowMs, numberValue(view.substr(pos, monthLength)), numberValue(view.substr(day, dayLength)));
        if (!date) {
            return std::nullopt;
        }
        Match match = wholeMatch(text, pos, end + bracketedWeekdayAt(text, end), *date);
        match.nextOccurrence = true;
        return match;
    }
    return std::nullopt;
}

} // namespace corvane::assistantdates
