#pragma once

#include "windowtypes.h"

#include <QStringList>

namespace corvane {

// Sticky windows fill rows from the top left of the primary monitor.
Point stickyGridPosition(const std::optional<MonitorInfo> &monitor, Size noteSize, int openStickyCount);

// Sticky windows already open: labels of at least 7 characters beginning "sticky-".
int countStickyLabels(const QStringList &labels);

// The task modal is 85% of the monitor's logical height, kept within 520..1100.
double taskModalHeight(const std::optional<MonitorInfo> &monitor);

} // namespace corvane
