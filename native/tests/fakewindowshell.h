/*
 * Gives tests a window shell whose state is entirely public. Some fields are inputs that decide
 * the answers, others are records to check afterwards. `spawnWindow` parks a build until
 * `finishBuilds()` reports its result, which lets a test act in between.
 */
#pragma once

#include "core/windowshell.h"

#include <QJsonValue>

#include <vector>

namespace corvane::testing {

// Records what the core asks of the window shell; windows are built on `finishBuilds()`.
class FakeWindowShell : public WindowShell {
public:
    struct Posted {
        QString label;
        WindowOp op;
        // Lets matchers such as `ElementsAre` compare whole posts.
        bool operator==(const Posted &) const = default;
    };
    struct Broadcast {
        QString event;
        QJsonValue payload;
    };
    struct Build {
        WindowSpec spec;
        WindowEventHandler onEvent;
        BuildDone done;
    };

    QStringList existing;
    std::optional<MonitorInfo> monitor = MonitorInfo {1920, 1080, 1};
    std::optional<bool> maximized = false;
    std::optional<bool> visible = true;
    // When false, `post` refuses and records nothing, even for a label in `existing`.
    bool postSucceeds = true;
    std::vector<Posted> posted;
    std::vector<Broadcast> broadcasts;
    std::vector<Build> builds;
    // Index of the first build still waiting; completed ones stay in `builds`, so their spec and
    // event handler remain usable.
    size_t finishedBuilds = 0;

    QStringList labels() const override { return existing; }
    bool post(const QString &label, WindowOp op) override;
    std::optional<bool> isVisible(const QString &label) override;
    std::optional<bool> isMaximized(const QString &label) override;
    std::optional<QJsonValue> query(const QString &label, const QString &operation) override;
    std::optional<MonitorInfo> primaryMonitor() const override { return monitor; }
    bool broadcast(const QString &event, const QJsonValue &payload) override;
    void spawnWindow(const WindowSpec &spec, WindowEventHandler onEvent, BuildDone done) override;

    // Completes every pending build, failing them with `error` when given.
    void finishBuilds(const std::optional<QString> &error = std::nullopt);
};

} // namespace corvane::testing
