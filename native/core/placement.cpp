/*
 * Computes where a new sticky note goes and how tall the task dialog is, in logical pixels.
 * Physical monitor sizes are divided by the scale factor, and fixed values stand in when no usable
 * monitor is known.
 */
#include "placement.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
constexpr double kFallbackAvailableWidth = 1760;
constexpr double kScreenMargin = 160;
constexpr double kCellGap = 16;
constexpr double kOrigin = 80;
constexpr double kFallbackModalHeight = 650;

bool usable(const std::optional<MonitorInfo> &monitor)
{
    // The scale factor is a divisor below, so zero or less counts as no monitor.
    return monitor && monitor->scaleFactor > 0;
}
} // namespace

Point stickyGridPosition(const std::optional<MonitorInfo> &monitor, Size noteSize, int openStickyCount)
{
    const double available
        = usable(monitor) ? monitor->physicalWidth / monitor->scaleFactor - kScreenMargin : kFallbackAvailableWidth;
    const double cellWidth = noteSize.width + kCellGap;
    const double cellHeight = noteSize.height + kCellGap;
    // At least one column, even for a note wider than the screen; this also keeps the divisions
    // below from dividing by zero.
    const int columns = std::max(1, static_cast<int>(std::floor(available / cellWidth)));
    const int n = std::max(0, openStickyCount);
    // Filled row by row: with 240 by 200 notes and 1760 available there are 6 columns, so n = 7
    // lands in column 1, row 1, at (336, 296).
    return {(n % columns) * cellWidth + kOrigin, (n / columns) * cellHeight + kOrigin};
}

int countStickyLabels(const QStringList &labels)
{
    return static_cast<int>(std::count_if(labels.begin(), labels.end(),
        [](const QString &label) { return label.size() >= 7 && label.startsWith(QStringLiteral("sticky-")); }));
}

double taskModalHeight(const std::optional<MonitorInfo> &monitor)
{
    if (!usable(monitor))
        return kFallbackModalHeight;
    const double logical = monitor->physicalHeight / monitor->scaleFactor;
    // A logical height of 1080 gives 918; 600 would give 510 and is raised to 520, and 1440 would
    // give 1224 and is capped at 1100.
    return std::clamp(logical * 0.85, 520.0, 1100.0);
}

} // namespace corvane
