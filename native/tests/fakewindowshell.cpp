/*
 * Imitates a window shell for tests: requests are stored in vectors instead of reaching a screen,
 * and answers come from fields the test sets. A window counts as present once its label is in
 * `existing`, which the test fills itself or a successful `finishBuilds()` extends.
 */
#include "fakewindowshell.h"

namespace corvane::testing {

bool FakeWindowShell::post(const QString &label, WindowOp op)
{
    if (!existing.contains(label) || !postSucceeds)
        return false;
    posted.push_back({label, op});
    return true;
}

std::optional<bool> FakeWindowShell::isVisible(const QString &label)
{
    return existing.contains(label) ? visible : std::nullopt;
}

std::optional<bool> FakeWindowShell::isMaximized(const QString &label)
{
    return existing.contains(label) ? maximized : std::nullopt;
}

std::optional<QJsonValue> FakeWindowShell::query(const QString &label, const QString &operation)
{
    if (!existing.contains(label))
        return std::nullopt;
    if (operation == QLatin1String("window.title"))
        return QJsonValue(QStringLiteral("title of ") + label);
    return std::nullopt;
}

bool FakeWindowShell::broadcast(const QString &event, const QJsonValue &payload)
{
    broadcasts.push_back({event, payload});
    return true;
}

void FakeWindowShell::spawnWindow(const WindowSpec &spec, WindowEventHandler onEvent, BuildDone done)
{
    builds.push_back({spec, std::move(onEvent), std::move(done)});
}

void FakeWindowShell::finishBuilds(const std::optional<QString> &error)
{
    // `finishedBuilds` keeps its place between calls, so a second call completes just the builds
    // spawned since the first.
    for (; finishedBuilds < builds.size(); ++finishedBuilds) {
        Build &build = builds[finishedBuilds];
        // The label goes in before `done` runs, so a callback can already post to its new window.
        if (!error)
            existing << build.spec.label;
        build.done(error);
    }
}

} // namespace corvane::testing
