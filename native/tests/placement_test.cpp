#include "core/placement.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(StickyGridPlacementTest, FillsRowsFromTheTopLeft)
{
    struct Case {
        const char *name;
        std::optional<MonitorInfo> monitor;
        Size note;
        int open;
        Point expected;
    };
    const MonitorInfo fullHd {1920, 1080, 1};
    const MonitorInfo retina {2880, 1800, 2};
    const Case cases[] = {
        {"first note", fullHd, {280, 200}, 0, {80, 80}},
        {"after three", fullHd, {280, 200}, 3, {968, 80}},
        {"five fit in 1760, sixth wraps", fullHd, {280, 200}, 5, {80, 296}},
        {"scale 2: 1280 logical holds four", retina, {280, 200}, 4, {80, 296}},
        {"scale 2: fourth of first row", retina, {280, 200}, 3, {968, 80}},
        {"no monitor uses 1760", std::nullopt, {280, 200}, 5, {80, 296}},
        {"bad scale uses 1760", MonitorInfo {1920, 1080, 0}, {280, 200}, 5, {80, 296}},
        {"wider than the screen still one column", fullHd, {1000, 200}, 1, {80, 296}},
        {"1000 wide: cells of 1016", fullHd, {1000, 200}, 0, {80, 80}},
        {"custom size", fullHd, {400, 300}, 4, {80, 396}},
    };
    for (const Case &c : cases) {
        const Point p = stickyGridPosition(c.monitor, c.note, c.open);
        EXPECT_EQ(p.x, c.expected.x) << c.name;
        EXPECT_EQ(p.y, c.expected.y) << c.name;
    }
}

TEST(StickyGridPlacementTest, CountsOnlyStickyLabels)
{
    EXPECT_EQ(countStickyLabels({QStringLiteral("main"), QStringLiteral("task-modal"), QStringLiteral("sticky-1"),
                  QStringLiteral("sticky-"), QStringLiteral("sticky"), QStringLiteral("xsticky-2")}),
        2);
}

TEST(TaskModalHeightTest, EightyFivePercentWithinBounds)
{
    struct Case {
        std::optional<MonitorInfo> monitor;
        double expected;
    };
    const Case cases[] = {
        {MonitorInfo {3840, 2160, 2}, 918},
        {MonitorInfo {3840, 2160, 1}, 1100},
        {MonitorInfo {1920, 1200, 2}, 520},
        {MonitorInfo {1920, 1080, 1}, 918},
        {std::nullopt, 650},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(taskModalHeight(c.monitor), c.expected);
}
