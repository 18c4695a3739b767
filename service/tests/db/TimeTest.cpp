/*
 * Checks that ISO 8601 text is brought to one UTC form with milliseconds, and that malformed or
 * impossible input is refused. A table of cases runs through one parameterised test, and a second
 * test parses fixed instants and formats them back to the same text.
 */
#include <gtest/gtest.h>

#include "domain/kernel/Time.h"

namespace corvane::timeutil {
namespace {

struct IsoCase {
    const char *input;
    const char *normalised; // nullptr: rejected
};

class IsoParseTest : public ::testing::TestWithParam<IsoCase> { };

TEST_P(IsoParseTest, NormalisesOrRejects)
{
    const auto &param = GetParam();
    const auto result = normaliseIso(param.input);
    if (param.normalised == nullptr) {
        EXPECT_FALSE(result.has_value()) << param.input;
    } else {
        ASSERT_TRUE(result.has_value()) << param.input;
        EXPECT_EQ(*result, param.normalised);
    }
}

// Offsets are taken off to reach UTC: 15:00 at +08:00 and 01:30 at -0530 both give 07:00Z. A bare
// date means midnight UTC, while a date with a time needs a zone. Fraction digits past the third
// are dropped.
INSTANTIATE_TEST_SUITE_P(Cases, IsoParseTest,
    ::testing::Values(IsoCase {"2026-12-16T07:00:00.000Z", "2026-12-16T07:00:00.000Z"},
        IsoCase {"2026-12-16T15:00:00+08:00", "2026-12-16T07:00:00.000Z"},
        IsoCase {"2026-12-16T01:30-0530", "2026-12-16T07:00:00.000Z"},
        IsoCase {"2026-12-16T07:00:00.123456Z", "2026-12-16T07:00:00.123Z"},
        IsoCase {"2024-02-29", "2024-02-29T00:00:00.000Z"}, IsoCase {"2026-02-29T00:00:00Z", nullptr},
        IsoCase {"2026-13-01T00:00:00Z", nullptr}, IsoCase {"2026-12-16T24:00:00Z", nullptr},
        IsoCase {"2026-12-16T07:00:00", nullptr}, IsoCase {"2026-12-16 07:00:00Z", nullptr},
        IsoCase {"tomorrow", nullptr}, IsoCase {"2026-12-16T07:00:00Z'; --", nullptr}, IsoCase {"", nullptr}),
    [](const ::testing::TestParamInfo<IsoCase> &info) {
        // The index keeps the names unique, which gtest requires.
        return std::to_string(info.index) + (info.param.normalised == nullptr ? "_rejected" : "_accepted");
    });

TEST(TimeFormatTest, RoundTripsAroundTheEpochAndLeapDays)
{
    for (const char *text : {"1970-01-01T00:00:00.000Z", "2000-02-29T23:59:59.999Z", "2099-12-31T12:00:00.001Z"}) {
        EXPECT_EQ(formatIso(*parseIso(text)), text);
    }
}

} // namespace
} // namespace corvane::timeutil
