/*
 * Converts between ISO 8601 text and milliseconds since the Unix epoch with plain integer calendar
 * arithmetic; only localDayKey consults the system's time zone. parseIso walks the text with a
 * Cursor, checks the ranges, turns the date into a day count and subtracts the zone offset.
 * formatIso goes the other way, and normaliseIso chains the two, so its result is in UTC with
 * three millisecond digits.
 */
#include "domain/kernel/Time.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace corvane::timeutil {

namespace {

// Howard Hinnant's days_from_civil.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is taken to start in March, which puts the leap day at its very end; January and
    // February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before the nth month from March: 0 for March, 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 lie between 0000-03-01 and 1970-01-01, which
    // therefore gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil. Day 0 gives era 4, year 369 of it, day 306 from March 1 and month
// index 10, which is January 1, 1970.
void civilFromDays(std::int64_t z, int &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

unsigned daysInMonth(int year, unsigned month)
{
    static constexpr std::array<unsigned, 12> kDays {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // `month` must be 1 to 12, as it indexes the table.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    { }
    // Moves on only when all `count` digits are there; after a failure `out` may hold part of the
    // number.
    bool digits(std::size_t count, int &out)
    {
        if (m_pos + count > m_text.size()) {
            return false;
        }
        out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
                return false;
            }
            out = out * 10 + (c - '0');
        }
        m_pos += count;
        return true;
    }
    bool accept(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool atEnd() const { return m_pos == m_text.size(); }
    // The '\0' at the end is neither a digit nor a sign, so callers need no end check.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

std::optional<std::int64_t> parseIso(std::string_view text)
{
    Cursor in(text);
    int year = 0;
    int month = 0;
    int day = 0;
    if (!in.digits(4, year) || !in.accept('-') || !in.digits(2, month) || !in.accept('-') || !in.digits(2, day)) {
        return std::nullopt;
    }
    // The month is tested before daysInMonth runs, which relies on it.
    if (year < 1900 || month < 1 || month > 12 || day < 1
        || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month))) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (in.atEnd()) {
        return days * 86400000;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!in.accept('T') || !in.digits(2, hour) || !in.accept(':') || !in.digits(2, minute)) {
        return std::nullopt;
    }
    // Seconds may be left out, but a colon after the minutes demands them.
    if (in.accept(':') && !in.digits(2, second)) {
        return std::nullopt;
    }
    int millis = 0;
    if (in.accept('.')) {
        int digitCount = 0;
        int digit = 0;
        while (std::isdigit(static_cast<unsigned char>(in.peek())) != 0 && in.digits(1, digit)) {
            // Digits past the third are read and cut off, not rounded: ".1239" gives 123. Shorter
            // fractions are padded below, so ".5" gives 500.
            if (digitCount < 3) {
                millis = millis * 10 + digit;
            }
            ++digitCount;
        }
        if (digitCount == 0 || digitCount > 9) {
            return std::nullopt;
        }
        for (int i = digitCount; i < 3; ++i) {
            millis *= 10;
        }
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    if (!in.accept('Z')) {
        const char sign = in.peek();
        if (!in.accept('+') && !in.accept('-')) {
            return std::nullopt;
        }
        int offH = 0;
        int offM = 0;
        // The comma operator makes the colon optional: "+08:00" and "+0800" both pass, "+08" does
        // not.
        if (!in.digits(2, offH) || (in.accept(':'), !in.digits(2, offM)) || offH > 23 || offM > 59) {
            return std::nullopt;
        }
        offsetMinutes = (offH * 60 + offM) * (sign == '-' ? -1 : 1);
    }
    if (!in.atEnd()) {
        return std::nullopt;
    }
    // Local time is ahead of UTC for a positive offset, hence the subtraction:
    // 1970-01-01T08:00+08:00 gives 0.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

std::string formatIso(std::int64_t ms)
{
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // Division truncates toward zero, so moments before 1970 borrow a day: -1 becomes day -1 with
    // 86399999 ms left, 23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    std::array<char, 64> buffer {};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year, month, day,
        static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
        static_cast<int>(rest % 1000));
    return buffer.data();
}

std::optional<std::string> normaliseIso(std::string_view text)
{
    const auto ms = parseIso(text);
    if (!ms) {
        return std::nullopt;
    }
    return formatIso(*ms);
}

std::string localDayKey(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    std::array<char, 16> buffer {};
    std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d", &local);
    return buffer.data();
}

} // namespace corvane::timeutil
