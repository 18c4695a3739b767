#pragma once

#include "windowtypes.h"

#include <QJsonObject>
#include <QStringList>

namespace corvane {

// The desktop window shell as the core sees it. The Qt implementation is thin;
// tests use a fake.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Labels of the windows that exist, including those whose build is under way.
    virtual QStringList labels() const = 0;
    bool exists(const QString &label) const { return labels().contains(label); }

    // Posts an operation; false when the window is missing or the post failed.
    // Safe to call from any thread.
    virtual bool post(const QString &label, WindowOp op) = 0;

    virtual std::optional<bool> isVisible(const QString &label) = 0;
    virtual std::optional<bool> isMaximized(const QString &label) = 0;
    // Read-only queries about one window ("window.title", "window.innerSize", ...).
    virtual std::optional<QJsonValue> query(const QString &label, const QString &operation) = 0;

    virtual std::optional<MonitorInfo> primaryMonitor() const = 0;

    // Sends a native event to every window; false when delivery failed.
    virtual bool broadcast(const QString &event, const QJsonValue &payload) = 0;

    // Builds a window on the task pool; returns at once. `onEvent` receives the
    // window's events on the event loop once it exists.
    virtual void spawnWindow(const WindowSpec &spec, WindowEventHandler onEvent, BuildDone done) = 0;
};

} // namespace corvane
