/*
 * Keeps a table from label to web window and carries out requests on those windows by label.
 * Operations and later window builds are queued to the shell's own thread, while createWindow
 * builds at once. A window leaves the table when it closes or is destroyed, and the application
 * quits once no window is left and no build is pending. The bridge factory must be set before the
 * first window is built, since calling an empty std::function throws.
 */
#include "qtwindowshell.h"

#include "core/mainwindow.h"
#include "nativebridge.h"
#include "webwindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <utility>

namespace corvane {

QtWindowShell::QtWindowShell(QWebEngineProfile *profile, QUrl origin, ScriptFactory scriptForLabel)
    : m_profile(profile)
    , m_origin(std::move(origin))
    , m_scriptForLabel(std::move(scriptForLabel))
{ }

QtWindowShell::~QtWindowShell()
{
    // Pages must go before the profile they use. Deleting a window reaches forget(), so
    // work on a copy of the table.
    auto windows = std::exchange(m_windows, {});
    // With the table already empty, forget() erases nothing here and so does not ask the
    // application to quit.
    for (auto &[label, window] : windows)
        delete window.data();
}

WebWindow *QtWindowShell::find(const QString &label) const
{
    const auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.data();
}

WebWindow *QtWindowShell::createWindow(const WindowSpec &spec, WindowEventHandler onEvent, Visibility visibility)
{
    auto *window = new WebWindow(
        spec, m_profile, m_origin.resolved(QUrl(spec.url)), m_scriptForLabel(spec.label), m_bridgeFactory(spec.label));
    window->setEventHandler(std::move(onEvent));
    // Reads m_hiding and m_quitting at the time of the close, so values set after the window was
    // built still count. Without an operation to apply, the close goes ahead.
    window->setWindowManagerCloseFilter([this, window, label = spec.label] {
        const auto op = m_hiding ? m_hiding->windowManagerClose(label, m_quitting) : std::nullopt;
        if (op)
            window->apply(*op);
        return op.has_value();
    });
    m_windows[spec.label] = window;
    connect(window, &WebWindow::closing, this, &QtWindowShell::forget);
    // Covers a window deleted without a close. After a normal close this is a second call that
    // finds the entry gone.
    connect(window, &QObject::destroyed, this, [this, window] { forget(window); });
    if (visibility == Visibility::Shown)
        window->show();
    return window;
}

void QtWindowShell::forget(WebWindow *window)
{
    const auto before = m_windows.size();
    // Matches by pointer, not label, so a new window that has reused the label stays. A QPointer
    // is already null when destroyed arrives, hence the null test.
    std::erase_if(
        m_windows, [window](const auto &entry) { return entry.second.isNull() || entry.second.data() == window; });
    if (m_windows.size() != before)
        quitWhenNoWindowsLeft();
}

void QtWindowShell::quitWhenNoWindowsLeft()
{
    // Hidden windows keep the application alive; only closing the last one ends it.
    const bool anyLeft
        = std::any_of(m_windows.begin(), m_windows.end(), [](const auto &entry) { return !entry.second.isNull(); });
    // A queued build counts as a window, so closing the last one while another is on its way does
    // not quit.
    if (!anyLeft && m_pending.isEmpty())
        QCoreApplication::quit();
}

QStringList QtWindowShell::labels() const
{
    QStringList result;
    for (const auto &[label, window] : m_windows) {
        if (window)
            result << label;
    }
    // Labels still being built are listed too, each once even if a window already has that label.
    for (const QString &label : m_pending) {
        if (!result.contains(label))
            result << label;
    }
    return result;
}

bool QtWindowShell::post(const QString &label, WindowOp op)
{
    const bool onGuiThread = QThread::currentThread() == thread();
    // The table is read only on the GUI thread. A caller on another thread gets true for an
    // operation that was queued, even if the label turns out to be unknown.
    if (onGuiThread && !find(label))
        return false;
    // Operations run in posting order on the event loop, never inside the caller.
    return QMetaObject::invokeMethod(
        this,
        [this, label, op] {
            // Looked up again because the window may have closed since the operation was posted.
            WebWindow *window = find(label);
            if (!window)
                return;
            // The hiding rules may swap the operation for another or drop it; without them it is
            // applied as posted.
            if (const std::optional<WindowOp> resolved = m_hiding ? m_hiding->resolve(label, op) : op)
                window->apply(*resolved);
        },
        Qt::QueuedConnection);
}

std::optional<bool> QtWindowShell::isVisible(const QString &label)
{
    // A minimised window is put away as much as a hidden one (the main window without a tray).
    if (WebWindow *window = find(label))
        return window->isVisible() && !window->isMinimized();
    return std::nullopt;
}

std::optional<bool> QtWindowShell::isMaximized(const QString &label)
{
    if (WebWindow *window = find(label))
        return window->isMaximized();
    return std::nullopt;
}

std::optional<QJsonValue> QtWindowShell::query(const QString &label, const QString &operation)
{
    if (WebWindow *window = find(label))
        return window->query(operation);
    return std::nullopt;
}

std::optional<MonitorInfo> QtWindowShell::primaryMonitor() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const double scale = screen->devicePixelRatio();
    // Qt's geometry is in logical pixels: 1280 x 720 at scale 1.5 is reported as 1920 x 1080.
    return MonitorInfo {screen->geometry().width() * scale, screen->geometry().height() * scale, scale};
}

bool QtWindowShell::broadcast(const QString &event, const QJsonValue &payload)
{
    for (const auto &[label, window] : m_windows) {
        if (window && window->bridge())
            window->bridge()->deliverEvent(event, payload);
    }
    return true;
}

void QtWindowShell::spawnWindow(const WindowSpec &spec, WindowEventHandler onEvent, BuildDone done)
{
    // Marked before queuing, so labels() and the quit check know of the window at once. If two
    // requests for one label are queued, the first builds it and the second gets the error text.
    m_pending.insert(spec.label);
    QMetaObject::invokeMethod(
        this,
        [this, spec, onEvent = std::move(onEvent), done = std::move(done)]() mutable {
            m_pending.remove(spec.label);
            if (find(spec.label)) {
                // Someone else built it meanwhile (every window restores pins at start).
                done(QStringLiteral("window with label %1 already exists").arg(spec.label));
                return;
            }
            createWindow(spec, std::move(onEvent));
            done(std::nullopt);
        },
        Qt::QueuedConnection);
}

} // namespace corvane
