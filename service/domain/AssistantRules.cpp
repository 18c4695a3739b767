/*
 * Turns a line of Chinese text into a dated task draft, and a request to split a task into a list
 * of subtasks. For a draft, bestRule runs the date rules along the text and keeps the longest
 * match, then read lays a time found in the text over that day and cuts both phrases from the
 * title. draftFrom takes tags, deadline words and fillers out of what is left, then works out
 * start and due. A breakdown uses no dates: it takes the steps listed after a colon, or else a
 * ready-made list picked by keyword. Text is handled as char32_t, so offsets count characters, not
 * UTF-8 bytes.
 */
#include "domain/AssistantRules.h"

#include <array>
#include <ctime>
#include <initializer_list>
#include <vector>

#include <boost/json/array.hpp>

#include "domain/AssistantText.h"
#include "domain/Time.h"

namespace corvane::assistantrules {

namespace json = boost::json;
using assistanttext::fromUtf8;
using assistanttext::toUtf8;

namespace {

using Words = std::initializer_list<std::u32string_view>;

// The hour given to a day that comes without one, such as 3天后 or 周三.
constexpr int kDefaultHour = 9;
// The due hour of a deadline that names a day but no hour: 周五前 means Friday 18:00.
constexpr int kDeadlineHour = 18;
constexpr std::int64_t kDefaultMinutes = 60;
constexpr std::int64_t kMinuteMs = 60'000;

const Words kPeriods {U"上午", U"下午", U"晚上", U"凌晨", U"早晨", U"清晨"};
const Words kComingDayPeriods {U"上午", U"下午", U"晚上", U"凌晨"};
// Both colons are listed, so 15：30 typed with the full-width one reads like 15:30.
const Words kHourMarks {U"点", U":", U"："};

bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x3000 || c == 0xA0;
}

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// 半 counts only when `half` is set, which the minute reading does for 3点半; an hour or a day count
// must not take it in.
bool isNumeral(char32_t c, bool half)
{
    return std::u32string_view(U"一二两三四五六七八九十").find(c) != std::u32string_view::npos || (half && c == U'半');
}

// Length of the first of `words` found at `at`, 0 when none.
std::size_t wordAt(const std::u32string &text, std::size_t at, Words words)
{
    // The first hit wins, so a word that begins another must come after it in the list (下下 before
    // 下, 分钟 before 分). `at` may equal the text's size, where nothing matches, but compare throws
    // beyond that.
    for (const auto word : words) {
        if (text.compare(at, word.size(), word) == 0) {
            return word.size();
        }
    }
    return 0;
}

// 1 or 2 ASCII digits, or a run of Chinese numerals (with 半 for minutes).
std::size_t numberAt(const std::u32string &text, std::size_t at, bool minutes = false)
{
    std::size_t end = at;
    while (end < text.size() && end - at < 2 && isDigit(text[end])) {
        ++end;
    }
    // Digits and Chinese numerals are not mixed: once a digit was found, a numeral after it stays
    // outside the number.
    if (end > at) {
        return end - at;
    }
    while (end < text.size() && isNumeral(text[end], minutes)) {
        ++end;
    }
    return end - at;
}

std::size_t spacesAt(const std::u32string &text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && isSpace(text[end])) {
        ++end;
    }
    return end - at;
}

// Reads a token cut by numberAt. Digits are plain decimal; in Chinese numerals 十 turns the units
// gathered so far into tens, or counts as ten when none stand before it. 二十五 gives units 2, then
// tens 20, then units 5, so 25; 十五 gives 10 + 5. An empty token is 0.
int chineseNumber(std::u32string_view token)
{
    if (!token.empty() && isDigit(token[0])) {
        int value = 0;
        for (const char32_t c : token) {
            value = value * 10 + static_cast<int>(c - U'0');
        }
        return value;
    }
    constexpr std::u32string_view kDigits = U"零一二三四五六七八九";
    int tens = 0;
    int units = 0;
    for (const char32_t c : token) {
        if (c == U'十') {
            tens += units == 0 ? 10 : units * 10;
            units = 0;
        } else if (c == U'两') {
            units = units * 10 + 2;
        } else if (const auto digit = kDigits.find(c); digit != std::u32string_view::npos) {
            units = units * 10 + static_cast<int>(digit);
        }
    }
    return tens + units;
}

int minuteValue(std::u32string_view token)
{
    return token == U"半" ? 30 : chineseNumber(token);
}

// Moves a 12-hour reading onto the 24-hour clock: 下午3 is 15, 下午12 stays 12, and 凌晨12 becomes 0. An
// hour already past 12, as in 下午15点, is left alone, and the other periods change nothing.
int adjustHour(int hour, std::u32string_view period)
{
    if ((period == U"下午" || period == U"晚上") && hour < 12) {
        return hour + 12;
    }
    if (period == U"凌晨" && hour >= 12) {
        return hour - 12;
    }
    return hour;
}

std::tm localParts(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts {};
    // localtime_r fills the caller's own struct, whereas localtime returns a shared static one
    // that another thread could overwrite.
    localtime_r(&seconds, &parts);
    return parts;
}

// A local day (from `base`, shifted by whole days) at a time of day; mktime rolls overflows over.
std::int64_t localAt(std::int64_t baseMs, int addDays, int hour, int minute)
{
    std::tm parts = localParts(baseMs);
    parts.tm_mday += addDays;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = 0;
    // -1 lets mktime find out whether summer time applies on the target day. Keeping the flag of
    // the base day could shift the result by an hour when the two lie on different sides of a
    // change.
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
}

// What a rule found at one position. `consumed` is the length of the whole phrase and serves to
// rank matches; `removeText` is what leaves the title and may be shorter, since today and
// comingDay hand back the day word alone and leave the clock text for read to cut.
struct Match {
    std::int64_t atMs = 0;
    std::size_t consumed = 0;
    std::u32string removeText;
    bool hasTime = false;
};

// Optional period and spaces, an hour, then what `hourMark` allows, an optional minute and 分.
struct Clock {
    std::size_t length = 0;
    int hour = 0;
    int minute = 0;
    bool hasHour = false;
};

// Reads a clock starting exactly at `at`. With `needHour` or `needMark` set, a missing hour or
// mark gives a Clock of length 0, which callers take as failure. Without `needHour`, length 0 is a
// valid answer: no clock was written, and the hour is the default 9. For 下午3点20分 the result is
// 15:20 with length 7.
Clock clockAt(const std::u32string &text, std::size_t at, Words periods, bool needHour, bool needMark)
{
    Clock clock;
    std::size_t pos = at;
    const std::size_t period = wordAt(text, pos, periods);
    const std::u32string_view periodWord(text.data() + pos, period);
    pos += period;
    if (period > 0) {
        pos += spacesAt(text, pos);
    }
    const std::size_t hour = numberAt(text, pos);
    if (hour == 0) {
        if (needHour) {
            return {};
        }
        clock.length = pos - at;
        clock.hour = adjustHour(kDefaultHour, periodWord);
        return clock;
    }
    clock.hour = adjustHour(chineseNumber(std::u32string_view(text.data() + pos, hour)), periodWord);
    clock.hasHour = true;
    pos += hour;
    const std::size_t mark = wordAt(text, pos, kHourMarks);
    // read scans the whole text with `needMark`, as otherwise the 3 of 3个人 would pass for three
    // o'clock.
    if (mark == 0 && needMark) {
        return {};
    }
    pos += mark;
    if (const std::size_t minute = numberAt(text, pos, true); minute > 0) {
        clock.minute = minuteValue(std::u32string_view(text.data() + pos, minute));
        pos += minute;
    }
    pos += wordAt(text, pos, {U"分"});
    clock.length = pos - at;
    return clock;
}

using Rule = std::optional<Match> (*)(const std::u32string &, std::size_t, std::int64_t);

std::optional<Match> today(const std::u32string &text, std::size_t at, std::int64_t nowMs)
{
    const std::size_t word = wordAt(text, at, {U"今天", U"今晚", U"今早", U"今晨"});
    if (word == 0) {
        return std::nullopt;
    }
    std::size_t pos = at + word;
    // 的 and blanks may stand between the day word and the clock (今天的3点). They count towards the
    // length consumed but not towards the text removed; trimmed cuts them later if they end up at
    // the edge of the title.
    while (pos < text.size() && (text[pos] == U'的' || isSpace(text[pos]))) {
        ++pos;
    }
    const Clock clock = clockAt(text, pos, kPeriods, true, false);
    // Length 0 means that no hour follows. The rule then gives nothing for this position, and the
    // other rules can still supply the date.
    if (clock.length == 0) {
        return std::nullopt;
    }
    return Match {localAt(nowMs, 0, clock.hour, clock.minute), pos + clock.length - at, text.substr(at, word), true};
}

std::optional<Match> comingDay(const std::u32string &text, std::size_t at, std::int64_t nowMs)
{
    const std::size_t word = wordAt(text, at, {U"大后天", U"后天", U"明天"});
    if (word == 0) {
        return std::nullopt;
    }
    // The word is told by its length and first character: 大后天 is the one with three characters, 后天
    // begins with 后, and what remains is 明天.
    const int days = word == 3 ? 3 : (text[at] == U'后' ? 2 : 1);
    const Clock clock = clockAt(text, at + word, kComingDayPeriods, false, false);
    // A part of the day without a number leaves hasTime false, so a deadline worded that way still
    // falls back to the deadline hour.
    return Match {
        localAt(nowMs, days, clock.hour, clock.minute), word + clock.length, text.substr(at, word), clock.hasHour};
}

std::optional<Match> daysLater(const std::u32string &text, std::size_t at, std::int64_t nowMs)
{
    const std::size_t number = numberAt(text, at);
    if (number == 0) {
        return std::nullopt;
    }
    std::size_t pos = at + number;
    pos += spacesAt(text, pos);
    if (wordAt(text, pos, {U"天后"}) == 0) {
        return std::nullopt;
    }
    const int days = chineseNumber(std::u32string_view(text.data() + at, number));
    // The 2 is the length of 天后. The whole phrase leaves the title here, as no clock is read as
    // part of it.
    return Match {localAt(nowMs, days, kDefaultHour, 0), pos + 2 - at, text.substr(at, pos + 2 - at), false};
}

std::optional<Match> weekday(const std::u32string &text, std::size_t at, std::int64_t nowMs)
{
    std::size_t pos = at;
    // 下下 has to be tried first. Taken as 下, it would be followed by another 下 instead of a week
    // word; the match would fail here and succeed one character later as 下周, a week too early.
    const std::size_t next = wordAt(text, pos, {U"下下", U"下"});
    pos += next;
    const std::size_t week = wordAt(text, pos, {U"周", U"星期", U"礼拜"});
    // The second test makes sure there is a character after the week word before text[pos] is read
    // below.
    if (week == 0 || pos + week >= text.size()) {
        return std::nullopt;
    }
    pos += week;
    constexpr std::u32string_view kChinese = U"一二三四五六七";
    constexpr std::u32string_view kDigits = U"1234567";
    // Both strings run from Monday, so the index found in either one is the weekday less one.
    auto day = kChinese.find(text[pos]);
    if (day == std::u32string_view::npos) {
        day = kDigits.find(text[pos]);
    }
    if (day == std::u32string_view::npos) {
        return std::nullopt;
    }
    const int target = static_cast<int>(day) + 1;
    // tm_wday counts from Sunday as 0; this makes Monday 1 and Sunday 7. For Sunday, (0 + 6) % 7 +
    // 1 is 7.
    const int current = (localParts(nowMs).tm_wday + 6) % 7 + 1;
    int add = 0;
    if (next > 0) {
        // 下 means the named day of the next Monday-to-Sunday week, not the next such day. 下周三 said
        // on a Friday is 7 + 3 - 5 = 5 days on, and 下下周三 is 12.
        add = (next == 2 ? 14 : 7) + target - current;
    } else {
        // A bare weekday is the next one after today. 周五 said on a Wednesday is 2 days on; 周三 said
        // on a Wednesday is 7 days on, never today.
        add = target > current ? target - current : 7 + target - current;
    }
    return Match {localAt(nowMs, add, kDefaultHour, 0), pos + 1 - at, text.substr(at, pos + 1 - at), false};
}

std::optional<Match> monthDay(const std::u32string &text, std::size_t at, std::int64_t nowMs)
{
    const std::size_t month = numberAt(text, at);
    if (month == 0) {
        return std::nullopt;
    }
    std::size_t pos = at + month;
    pos += spacesAt(text, pos);
    if (wordAt(text, pos, {U"月"}) == 0) {
        return std::nullopt;
    }
    ++pos;
    pos += spacesAt(text, pos);
    const std::size_t day = numberAt(text, pos);
    if (day == 0) {
        return std::nullopt;
    }
    const int dayValue = chineseNumber(std::u32string_view(text.data() + pos, day));
    pos += day;
    // Blanks after the day belong to the phrase only if 日 follows them; otherwise the match ends
    // right after the number.
    const std::size_t afterDay = pos;
    pos += spacesAt(text, pos);
    pos = wordAt(text, pos, {U"日"}) > 0 ? pos + 1 : afterDay;
    std::tm parts = localParts(nowMs);
    // tm_mon counts from 0, so 12月 is stored as 11.
    parts.tm_mon = chineseNumber(std::u32string_view(text.data() + at, month)) - 1;
    parts.tm_mday = dayValue;
    parts.tm_hour = kDefaultHour;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    parts.tm_isdst = -1;
    // mktime rewrites the struct it is given. Working on a copy keeps the typed month and day in
    // `parts` for the second try: 2月29日 in a common year would turn the struct into 1 March, and
    // the next year would then be built from that.
    std::tm copy = parts;
    std::int64_t atMs = static_cast<std::int64_t>(std::mktime(&copy)) * 1000;
    // A date behind us means next year's: 3月5日 typed in June moves on a year.
    if (atMs < nowMs) {
        ++parts.tm_year;
        atMs = static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
    }
    return Match {atMs, pos - at, text.substr(at, pos - at), false};
}

std::optional<Match> hoursLater(const std::u32string &text, std::size_t at, std::int64_t nowMs)
{
    const std::size_t number = numberAt(text, at);
    if (number == 0) {
        return std::nullopt;
    }
    std::size_t pos = at + number;
    pos += spacesAt(text, pos);
    // 分钟 stands before 分, as matching 分 first would leave 钟 where 后 is expected.
    const std::size_t unit = wordAt(text, pos, {U"小时", U"分钟", U"钟头", U"分"});
    if (unit == 0 || wordAt(text, pos + unit, {U"后"}) == 0) {
        return std::nullopt;
    }
    // The first character is enough to tell the units apart: 小时 and 钟头 are hours, 分钟 and 分 are
    // minutes.
    const bool hours = text[pos] == U'小' || text[pos] == U'钟';
    pos += unit + 1;
    const std::int64_t amount = chineseNumber(std::u32string_view(text.data() + at, number));
    // Counted as elapsed milliseconds from now rather than through the calendar: 2小时后 adds 2 * 60
    // * 60000 = 7200000.
    return Match {nowMs + amount * (hours ? 60 : 1) * kMinuteMs, pos - at, text.substr(at, pos - at), true};
}

// Each rule at the first place it matches; the longest match wins, the earlier rule on a tie.
std::optional<Match> bestRule(const std::u32string &text, std::int64_t nowMs)
{
    // The order of this array settles ties. In 12月25日周五开会 it plays no part: monthDay consumes 6
    // characters and weekday 2, so the month and day decide.
    constexpr std::array<Rule, 6> kRules {today, comingDay, daysLater, weekday, monthDay, hoursLater};
    std::optional<Match> best;
    for (const Rule rule : kRules) {
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (auto match = rule(text, at, nowMs)) {
                if (!best || match->consumed > best->consumed) {
                    best = std::move(match);
                }
                // Going on would let a later phrase of the same kind compete; stopping keeps the
                // first date the user wrote for this rule.
                break;
            }
        }
    }
    return best;
}

// Searches by content because the title has already lost text, so offsets into the original no
// longer fit it. An empty or absent part changes nothing.
void eraseFirst(std::u32string &text, std::u32string_view part)
{
    if (const auto at = part.empty() ? std::u32string::npos : text.find(part); at != std::u32string::npos) {
        text.erase(at, part.size());
    }
}

// Cuts blanks, 的 and the punctuation a phrase leaves behind from both ends.
std::u32string trimmed(std::u32string text, std::u32string_view extra = U"")
{
    const auto strip
        = [extra](char32_t c) { return isSpace(c) || c == U'的' || extra.find(c) != std::u32string_view::npos; };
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
    // A text shorter than `word` compares unequal, so no length check is needed.
    return text.compare(0, word.size(), word) == 0;
}

// Removes every occurrence of each word.
void eraseAll(std::u32string &text, Words words)
{
    for (const auto word : words) {
        // After an erase the following text has moved to `at`, so the search resumes there and not
        // one further. Words are handled in list order, so callers put a longer word ahead of one
        // it contains.
        for (auto at = text.find(word); at != std::u32string::npos; at = text.find(word, at)) {
            text.erase(at, word.size());
        }
    }
}

// Takes anything that can be looped over for words; breakdownFrom passes the vector of a template.
template <class List> bool containsAny(const std::u32string &text, const List &words)
{
    for (const auto word : words) {
        if (text.find(word) != std::u32string::npos) {
            return true;
        }
    }
    return false;
}

// A braced list cannot be deduced as a template parameter, so calls such as containsAny(text, {…})
// need this overload. Naming <Words> selects the template; a plain call would pick this function
// again and recurse without end.
bool containsAny(const std::u32string &text, Words words)
{
    return containsAny<Words>(text, words);
}

// Adds to the public reading whether an hour was given, which draftFrom needs to place a deadline.
// readDate drops it.
struct FullReading {
    DateReading reading;
    bool hasTime = false;
};

std::optional<FullReading> read(const std::u32string &text, std::int64_t nowMs)
{
    auto match = bestRule(text, nowMs);
    // A day must be found first; a clock alone, such as 3点开会, gives no reading.
    if (!match) {
        return std::nullopt;
    }
    std::u32string title = text;
    eraseFirst(title, match->removeText);
    // A time written anywhere (often after the date) applies to the chosen day.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const Clock clock = clockAt(text, at, kPeriods, true, true);
        if (clock.length > 0) {
            // The day stays and the time of day is replaced. For 周三下午3点开会 the rule gives Wednesday
            // 9:00, the scan finds 下午3点 at index 2 and makes it 15:00, and the title ends as 开会.
            // The scan runs from the left, so it meets 下午 before the bare 3点.
            match->atMs = localAt(match->atMs, 0, clock.hour, clock.minute);
            match->hasTime = true;
            eraseFirst(title, std::u32string_view(text.data() + at, clock.length));
            break;
        }
    }
    title = trimmed(std::move(title));
    // Text that was nothing but a date and time would leave an empty title, so the whole of it is
    // used.
    if (title.empty()) {
        title = trimmed(text);
    }
    return FullReading {{match->atMs, toUtf8(title)}, match->hasTime};
}

// Expects ASCII letters in lower case, so that ASAP matches asap. The low words must be tested
// first, because 不紧急 contains 紧急 and 不重要 contains 重要 and both would otherwise come out as high.
std::string importanceOf(const std::u32string &text)
{
    if (containsAny(text, {U"不急", U"不紧急", U"不重要", U"有空", U"闲时"})) {
        return "low";
    }
    if (containsAny(text, {U"紧急", U"重要", U"尽快", U"马上", U"立刻", U"加急", U"urgent", U"asap"})) {
        return "high";
    }
    return "medium";
}

} // namespace

std::optional<DateReading> readDate(const std::string &text, std::int64_t nowMs)
{
    auto found = read(fromUtf8(text), nowMs);
    if (!found) {
        return std::nullopt;
    }
    return found->reading;
}

json::object draftFrom(const std::string &text, std::int64_t nowMs)
{
    // `input` stays whole for the fallback title and, in lower case, for the importance; the cuts
    // below are made on `rest`.
    const std::u32string input = trimmed(fromUtf8(text));
    std::u32string lower = input;
    for (char32_t &c : lower) {
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        }
    }
    const auto found = read(input, nowMs);
    std::u32string rest = found ? fromUtf8(found->reading.title) : input;

    json::array tags;
    // A tag runs from # to a blank, a punctuation mark or the next #. Each one is erased from
    // `rest`, so the search resumes at the same index. Tags past the tenth and a lone # are erased
    // as well but not kept.
    for (auto hash = rest.find(U'#'); hash != std::u32string::npos; hash = rest.find(U'#', hash)) {
        std::size_t end = hash + 1;
        while (end < rest.size() && !isSpace(rest[end]) && kPunctuation.find(rest[end]) == std::u32string_view::npos
            && rest[end] != U'#') {
            ++end;
        }
        if (end > hash + 1 && tags.size() < 10) {
            tags.emplace_back(toUtf8(rest.substr(hash + 1, end - hash - 1)));
        }
        rest.erase(hash, end - hash);
    }

    rest = trimmed(std::move(rest), kPunctuation);
    bool deadline = containsAny(rest, {U"截止", U"之前", U"以前", U"deadline"});
    // With the date cut out, 周五前提交报告 is down to 前提交报告. A bare 前 therefore counts as a deadline
    // only at the very start, while the longer words above count anywhere.
    for (const auto word : {U"之前", U"以前", U"前"}) {
        if (startsWith(rest, word)) {
            // The loop's words are plain pointers, so the view is there to count their characters.
            rest.erase(0, std::u32string_view(word).size());
            deadline = true;
            break;
        }
    }
    // Longer phrases come first: erasing 紧急 before 不紧急 would strand 不 in the title. The importance
    // is not lost by this, since it is judged from `lower`.
    eraseAll(rest, {U"非常重要", U"很重要", U"不紧急", U"不重要", U"紧急", U"重要", U"加急", U"不急", U"截止"});
    rest = trimmed(std::move(rest), kPunctuation);
    for (const auto filler : {U"帮我", U"提醒我", U"记得", U"请", U"要"}) {
        // One filler at most is dropped, and only if text remains after it, so that 提醒我 on its own
        // survives as the title.
        if (startsWith(rest, filler) && rest.size() > std::u32string_view(filler).size()) {
            rest.erase(0, std::u32string_view(filler).size());
            break;
        }
    }
    rest = trimmed(std::move(rest), kPunctuation);

    // The first clause names the task; what follows describes it.
    std::u32string title = rest;
    std::u32string description;
    // 写周报，附上数据 becomes the title 写周报 and the description 附上数据. The cut itself falls in neither
    // part.
    if (const auto cut = rest.find_first_of(U"，,。；;\n"); cut != std::u32string::npos) {
        title = trimmed(rest.substr(0, cut), kPunctuation);
        description = trimmed(rest.substr(cut + 1), kPunctuation);
    }
    // Reached when tags or erased words were the whole text: #工作 keeps that as its title. 新任务
    // serves for empty input.
    if (title.empty()) {
        title = input.empty() ? std::u32string(U"新任务") : input;
    }

    json::object draft {{"title", toUtf8(title)}};
    if (!description.empty()) {
        draft["description"] = toUtf8(description);
    }
    if (found) {
        std::int64_t start = found->reading.atMs;
        std::int64_t due = start + kDefaultMinutes * kMinuteMs;
        // Without a deadline word the date is the start and the task ends 60 minutes later. With
        // one the date is the end: 周五下午3点前 is due at 15:00 and starts at 14:00, and 周五前 is due at
        // 18:00 and starts at 17:00.
        if (deadline) {
            due = found->hasTime ? start : localAt(start, 0, kDeadlineHour, 0);
            start = due - kDefaultMinutes * kMinuteMs;
        }
        draft["startDate"] = timeutil::formatIso(start);
        draft["dueDate"] = timeutil::formatIso(due);
        draft["duration"] = kDefaultMinutes;
    }
    draft["allDay"] = false;
    draft["importance"] = importanceOf(lower);
    draft["tags"] = std::move(tags);
    // Without a date the draft has no startDate, dueDate or duration, and asks for the time
    // instead.
    if (!found) {
        draft["followUpQuestion"] = "这个任务需要在什么时候完成？";
    }
    return draft;
}

std::string breakdownSubject(const std::string &text)
{
    const std::u32string input = trimmed(fromUtf8(text));
    // A quoted name is the task's own.
    constexpr std::array<std::pair<char32_t, char32_t>, 5> kQuotes {
        {{U'“', U'”'}, {U'"', U'"'}, {U'「', U'」'}, {U'『', U'』'}, {U'‘', U'’'}}};
    // Quote kinds are tried in the order of the table, not in the order they appear in the text.
    for (const auto &[open, close] : kQuotes) {
        const auto start = input.find(open);
        // The search for the closing mark starts one past the opening one, because for the
        // straight quote both are the same character. An empty pair is passed over by the test
        // below.
        const auto end = start == std::u32string::npos ? start : input.find(close, start + 1);
        if (end != std::u32string::npos && end > start + 1) {
            return toUtf8(trimmed(input.substr(start + 1, end - start - 1), kPunctuation));
        }
    }
    std::u32string rest = input;
    // What follows the colon is the list of steps, which breakdownFrom reads by itself, and is no
    // part of the name.
    if (const auto colon = rest.find_first_of(U"：:"); colon != std::u32string::npos) {
        rest.erase(colon);
    }
    // Longer phrases again precede the ones they contain, down to the single 拆. 帮我把写周报拆成几个步骤 loses
    // 拆成 and 几个步骤 here, then 帮我把 below, and leaves 写周报.
    eraseAll(rest,
        {U"拆分任务", U"拆步骤", U"拆分成", U"拆开来", U"拆解", U"分解", U"拆分", U"拆成", U"分成", U"拆为",
            U"break down", U"Break down", U"拆", U"这个任务", U"几个步骤", U"几个子任务", U"子任务", U"几步", U"一下",
            U"步骤"});
    for (const auto filler : {U"帮我把", U"帮我", U"帮忙", U"请把", U"请", U"把"}) {
        if (startsWith(rest, filler)) {
            rest.erase(0, std::u32string_view(filler).size());
            break;
        }
    }
    rest = trimmed(std::move(rest), kPunctuation);
    // If the request words were all there was, the full input stands in as the name.
    return toUtf8(rest.empty() ? input : rest);
}

namespace {

// One ready-made subtask. The pointers refer to string literals, so copying a Step copies no text.
struct Step {
    const char *title;
    int minutes;
    const char *importance;
};

struct Template {
    std::vector<std::u32string_view> words; // owned here: an initializer_list member would dangle
    std::vector<Step> steps;
};

// Built on the first call and shared by later ones. Order matters: breakdownFrom takes the first
// entry with a word in the text, so 会议报告 gets the report steps, not the meeting ones. Latin words
// must be in lower case, as the text is lowered before the comparison.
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

// Used when no template has a matching word.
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
        // `start` can equal the size after a trailing separator; substr then gives an empty item,
        // which is skipped. At most 20 steps are taken.
        while (start <= list.size() && subtasks.size() < 20) {
            const auto end = list.find_first_of(U"、，,；;\n", start);
            const std::u32string item = trimmed(
                list.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start), kPunctuation);
            if (!item.empty()) {
                // A listed step gets the default 60 minutes and no importance, unlike the steps
                // from a template.
                subtasks.push_back(json::object {{"title", toUtf8(item)}, {"duration", kDefaultMinutes}});
            }
            if (end == std::u32string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    // A single item after a colon is not a list: for 拆分：写周报 it is discarded and the steps come
    // from a template or the general list.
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
            // Matched against the whole request, not the extracted subject, so a keyword outside
            // the quoted name counts too.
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
