/*
 * Runs the assistant's drafts through a JSON table of date phrases shared with the web's parser,
 * so both sides are held to the same readings. Each entry is merged with its overrides for the
 * service, then drafted at the entry's own clock or the table's. The date reader is called
 * separately as well, because a draft doesn't show whether its due time was named or filled in.
 */
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "domain/assistant/AssistantDates.h"
#include "domain/assistant/AssistantRules.h"
#include "domain/kernel/Time.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// The table of date cases that the web's capture parser runs too.
json::object dateCases()
{
    // A file that can't be opened leaves the text empty, and parsing that throws, so a wrong path
    // fails the test instead of passing with no cases.
    std::ifstream file(CORVANE_DATE_CASES_PATH);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str()).as_object();
}

// A local time of the service's zone, written without one: YYYY-MM-DDTHH:MM[:SS].
std::int64_t localTime(const json::value &text)
{
    std::tm parts {};
    const int read = std::sscanf(text.as_string().c_str(), "%d-%d-%dT%d:%d:%d", &parts.tm_year, &parts.tm_mon,
        &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec);
    // Five fields are enough: without seconds, tm_sec keeps the zero it was initialized with.
    EXPECT_GE(read, 5) << text;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
}

TEST(DateCases, TheAssistantsDraftsReadTheSharedTable)
{
    const json::object table = dateCases();
    // Guards against a table that was cut short, with which the loop would pass while checking
    // little.
    ASSERT_GT(table.at("cases").as_array().size(), 50U);
    for (const auto &entry : table.at("cases").as_array()) {
        // A copy, so the overrides change this entry alone and leave the table as it is.
        json::object expected = entry.as_object();
        // Where the assistant legitimately differs, its own fields win.
        if (const auto *own = expected.if_contains("service")) {
            for (const auto &field : own->as_object()) {
                expected[field.key()] = field.value();
            }
        }
        const json::value &now = expected.contains("now") ? expected.at("now") : table.at("now");
        SCOPED_TRACE(std::string(expected.at("input").as_string()) + " at " + std::string(now.as_string()));

        const json::object draft
            = assistantrules::draftFrom(std::string(expected.at("input").as_string()), localTime(now));
        EXPECT_EQ(draft.at("title"), expected.at("title"));
        // A null start means the words name no usable date: both dates must be missing and the
        // draft must ask for one.
        if (expected.at("start").is_null()) {
            EXPECT_FALSE(draft.contains("startDate"));
            EXPECT_FALSE(draft.contains("dueDate"));
            EXPECT_TRUE(draft.contains("followUpQuestion"));
        } else {
            EXPECT_EQ(draft.at("startDate"), json::value(timeutil::formatIso(localTime(expected.at("start")))));
            EXPECT_EQ(draft.at("dueDate"), json::value(timeutil::formatIso(localTime(expected.at("due")))));
        }
        // An entry without allDay counts as false, while the draft must always carry the field.
        EXPECT_EQ(draft.at("allDay"), json::value(expected.contains("allDay") && expected.at("allDay").as_bool()));

        // The due time the words name: a range's end, or a deadline's.
        const auto reading = assistantdates::readDate(std::string(expected.at("input").as_string()), localTime(now));
        // Empty both when nothing was read and when a moment was read without a named end. A draft
        // with a start always has a due date, so only this value tells the two kinds apart.
        const auto end = reading ? reading->endMs : std::nullopt;
        if (expected.contains("end")) {
            ASSERT_TRUE(end.has_value());
            EXPECT_EQ(timeutil::formatIso(*end), timeutil::formatIso(localTime(expected.at("end"))));
        } else {
            EXPECT_FALSE(end.has_value());
        }
    }
}

} // namespace
} // namespace corvane::test
