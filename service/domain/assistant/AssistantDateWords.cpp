/*
 * Measures and converts the pieces a date is written with. One group of functions looks at a
 * position of UTF-32 text and returns the length it recognises, 0 for none; another turns such a
 * slice into a number or an hour. The rest moves between milliseconds and local calendar fields
 * and builds Match values. Reading and range checks are separate: the 25 of 25点 is measured and
 * converted like other numbers, and isClockTime is what refuses it.
 */
#include <algorithm>
#include <array>

#include "domain/assistant/AssistantDateRules.h"
#include "domain/assistant/AssistantDates.h"
#include "domain/assistant/AssistantText.h"

namespace corvane::assistantdates {

namespace {

// Counts beyond this are no dates; the cap keeps the arithmetic in range.
constexpr std::int64_t kMaxNumber = 100'000;

// 点 that counts things (三点建议, 一点点) is no clock mark.
const Words kNotAfterClockMark {U"点", U"儿", U"些", U"意见", U"建议", U"要求", U"内容", U"想法", U"看法", U"原因",
    U"问题", U"收获", U"体会", U"心得", U"理由", U"措施", U"好处", U"不足"};
// 时 in a word (三时间, 那时候, 时髦) is no clock mark.
constexpr std::u32string_view kNotAfterHourMark = U"间候期代段刻髦尚常";
// periodAt accepts all of these. kDayParts below is the shorter list for words that can name a
// time alone; 凌晨, 早晨, 清晨 and 夜晚 are not in it.
const Words kPeriodWords {
    U"上午", U"下午", U"晚上", U"凌晨", U"早晨", U"清晨", U"早上", U"中午", U"傍晚", U"半夜", U"夜里", U"夜晚"};
const Words kDayParts {U"中午", U"傍晚", U"半夜", U"下午", U"上午", U"早上", U"晚上", U"夜里"};

// Applied at each step of a conversion, so no intermediate gets far past a million and a long run
// of digits cannot overflow.
std::int64_t capped(std::int64_t value)
{
    return std::min(value, kMaxNumber);
}

} // namespace

bool isIn(std::u32string_view set, char32_t c)
{
    return set.find(c) != std::u32string_view::npos;
}

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isNumeral(char32_t c)
{
    return isIn(U"一二两三四五六七八九十", c);
}

// U+0000 is neither a digit nor a numeral, so look-ahead and the scanning loops stop at the end of
// the text without bounds checks of their own.
char32_t at(const Text &text, std::size_t pos)
{
    return pos < text.size() ? text[pos] : U'\0';
}

// The first listed match wins, not the longest, so a word has to stand before its own prefixes.
// compare throws for a position past the end, which the size test prevents.
std::size_t wordAt(const Text &text, std::size_t pos, Words words)
{
    for (const auto word : words) {
        if (pos <= text.size() && text.compare(pos, word.size(), word) == 0) {
            return word.size();
        }
    }
    return 0;
}

std::size_t blanksAt(const Text &text, std::size_t pos)
{
    std::size_t end = pos;
    while (end < text.size() && assistanttext::isBlank(text[end])) {
        ++end;
    }
    return end - pos;
}

std::size_t numberAt(const Text &text, std::size_t pos)
{
    std::size_t end = pos;
    if (isDigit(at(text, pos))) {
        if (pos > 0 && isDigit(text[pos - 1])) {
            return 0;
        }
        while (isDigit(at(text, end))) {
            ++end;
        }
        return end - pos;
    }
    while (isNumeral(at(text, end))) {
        ++end;
    }
    return end - pos;
}

bool isLatin(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

std::size_t minuteAt(const Text &text, std::size_t pos)
{
    // Quarters are tested first, or 三刻 would be measured as the bare numeral 三.
    if (isIn(U"一二两三", at(text, pos)) && at(text, pos + 1) == U'刻') {
        return 2;
    }
    if (at(text, pos) == U'半') {
        return 1;
    }
    std::size_t end = pos;
    if (isDigit(at(text, pos))) {
        while (isDigit(at(text, end))) {
            ++end;
        }
        return end - pos;
    }
    while (isNumeral(at(text, end))) {
        ++end;
    }
    return end - pos;
}

std::size_t secondsAt(const Text &text, std::size_t pos)
{
    const bool colon = at(text, pos) == U':' || at(text, pos) == U'：';
    // ":45" gives 3, while ":75" and ":5" give 0.
    return colon && isIn(U"012345", at(text, pos + 1)) && isDigit(at(text, pos + 2)) ? 3 : 0;
}

std::size_t clockMarkAt(const Text &text, std::size_t hour, std::size_t pos)
{
    const char32_t c = at(text, pos);
    if (c == U':' || c == U'：') {
        return 1;
    }
    if (c == U'时') {
        // 一时 alone is a word (一时冲动); 十一时 is eleven o'clock.
        const bool loneOne = pos == hour + 1 && text[hour] == U'一';
        return loneOne || isIn(kNotAfterHourMark, at(text, pos + 1)) ? 0 : 1;
    }
    return c == U'点' && wordAt(text, pos + 1, kNotAfterClockMark) == 0 ? 1 : 0;
}

std::size_t meridiemAt(const Text &text, std::size_t pos)
{
    // A Latin letter on either side rules the match out, as in spam or amount. A digit may follow,
    // so PM3 matches with length 2; a.m. with both dots has length 4.
    if (pos > 0 && isLatin(text[pos - 1])) {
        return 0;
    }
    std::size_t end = pos;
    if (!isIn(U"AaPp", at(text, end))) {
        return 0;
    }
    ++end;
    end += at(text, end) == U'.' ? 1 : 0;
    if (!isIn(U"Mm", at(text, end))) {
        return 0;
    }
    ++end;
    end += at(text, end) == U'.' ? 1 : 0;
    return isLatin(at(text, end)) ? 0 : end - pos;
}

std::size_t periodAt(const Text &text, std::size_t pos)
{
    const std::size_t word = wordAt(text, pos, kPeriodWords);
    return word > 0 ? word : meridiemAt(text, pos);
}

std::size_t dayPartAt(const Text &text, std::size_t pos)
{
    const std::size_t part = wordAt(text, pos, kDayParts);
    if (part == 0) {
        return 0;
    }
    const char32_t next = at(text, pos + part);
    const std::u32string_view word(text.data() + pos, part);
    const bool ownWord = (word == U"下午" && next == U'茶') || ((word == U"早上" || word == U"晚上") && next == U'好');
    return ownWord || isDigit(next) || isNumeral(next) ? 0 : part;
}

int numberValue(std::u32string_view token)
{
    std::int64_t value = 0;
    if (!token.empty() && isDigit(token[0])) {
        for (const char32_t c : token) {
            value = capped(value * 10 + (c - U'0'));
        }
        return static_cast<int>(value);
    }
    constexpr std::u32string_view kDigits = U"零一二三四五六七八九";
    std::int64_t tens = 0;
    std::int64_t units = 0;
    // For 二十三, 二 sets units to 2, 十 moves it to tens as 20, and 三 sets units to 3, giving 23. In
    // 十二 the 十 finds no units and counts as 10. Without 十, 一二 gives 1 * 10 + 2 = 12. Other
    // characters are passed over.
    for (const char32_t c : token) {
        if (c == U'十') {
            tens = capped(tens + (units == 0 ? 10 : units * 10));
            units = 0;
        } else if (c == U'两') {
            units = capped(units * 10 + 2);
        } else if (const auto digit = kDigits.find(c); digit != std::u32string_view::npos) {
            units = capped(units * 10 + static_cast<std::int64_t>(digit));
        }
    }
    return static_cast<int>(capped(tens + units));
}

int minuteValue(std::u32string_view token)
{
    if (token == U"半") {
        return 30;
    }
    if (!token.empty() && token.back() == U'刻') {
        return numberValue(token.substr(0, token.size() - 1)) * 15;
    }
    return numberValue(token);
}

Text canonicalPeriod(std::u32string_view word)
{
    if (word == U"早上") {
        return U"早晨";
    }
    if (word == U"夜里" || word == U"夜晚") {
        return U"晚上";
    }
    if (!word.empty() && isLatin(word[0])) {
        return isIn(U"Aa", word[0]) ? U"凌晨" : U"下午";
    }
    return Text(word);
}

int adjustHour(int hour, std::u32string_view word)
{
    // 下午3点 becomes 15 and 下午15点 stays. 晚上12点 becomes 24 rather than 0, so it falls at the end of
    // the named day; 凌晨12点 becomes 0, at its start.
    const Text period = canonicalPeriod(word);
    if (period == U"下午" || period == U"傍晚") {
        return hour < 12 ? hour + 12 : hour;
    }
    if (period == U"晚上") {
        return hour <= 12 ? hour + 12 : hour;
    }
    if (period == U"凌晨") {
        return hour >= 12 ? hour - 12 : hour;
    }
    if (period == U"中午") {
        // 中午1点 is 13:00; 中午11点 and 12点 stay.
        return hour < 11 ? hour + 12 : hour;
    }
    if (period == U"半夜") {
        // The small hours keep their number (半夜3点); 半夜11点 and 12点 are late evening and midnight.
        return hour >= 6 && hour <= 12 ? hour + 12 : hour;
    }
    return hour;
}

int periodDefaultHour(std::u32string_view word)
{
    const Text period = canonicalPeriod(word);
    if (period == U"下午") {
        return 15;
    }
    if (period == U"中午") {
        return 12;
    }
    if (period == U"傍晚") {
        return 18;
    }
    if (period == U"半夜") {
        return 24;
    }
    if (period == U"早晨" || period == U"清晨") {
        return 8;
    }
    // 上午 gives 9 here, and 晚上 gives 9 + 12 = 21.
    return adjustHour(kDefaultHour, period);
}

bool isClockTime(int hour, int minute)
{
    return hour <= 24 && minute <= 59 && !(hour == 24 && minute > 0);
}

std::tm localParts(std::int64_t ms)
{
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts {};
    localtime_r(&seconds, &parts);
    return parts;
}

std::int64_t localMs(std::tm parts)
{
    // Makes mktime work out daylight saving for the new date instead of keeping the flag copied
    // from the old one.
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
}

std::int64_t localAt(std::int64_t baseMs, int addDays, int hour, int minute)
{
    std::tm parts = localParts(baseMs);
    // Days are added as a calendar field, not as 24-hour spans, so the clock time holds across a
    // daylight-saving change. mktime carries the overflow: January 32 is February 1, and hour 24
    // is 00:00 of the next day.
    parts.tm_mday += addDays;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = 0;
    return localMs(parts);
}

int daysInMonth(int year, int month)
{
    constexpr std::array<int, 12> kDays {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month has to be 1 to 12, since it indexes the table. 2000 and 2024 are leap years, 1900 is
    // not.
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

int isoWeekday(std::int64_t ms)
{
    // tm_wday counts from Sunday as 0: Sunday gives (0 + 6) % 7 + 1 = 7, and Monday gives 1.
    return (localParts(ms).tm_wday + 6) % 7 + 1;
}

// end is exclusive and must not be below begin, as the length is their unsigned difference.
Match wholeMatch(const Text &text, std::size_t begin, std::size_t end, std::int64_t atMs, bool hasTime)
{
    Match match;
    match.atMs = atMs;
    match.begin = begin;
    match.consumed = end - begin;
    match.removeText = text.substr(begin, end - begin);
    match.matchText = match.removeText;
    match.hasTime = hasTime;
    return match;
}

Match noDateMatch(const Text &text, std::size_t begin, std::size_t end)
{
    Match match = wholeMatch(text, begin, end, 0);
    // The flag carries the result; the 0 passed as the time is no real instant.
    match.noDate = true;
    return match;
}

} // namespace corvane::assistantdates
