#pragma once

#include "core/windowshell.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <map>

class QWebEngineProfile;

namespace corvane {

class MainWindowHiding;
class NativeBridge;
class WebWindow;

// The window shell on Qt: labelled web-view windows on the GUI thread.
class QtWindowShell : public QObject, public WindowShell {
    Q_OBJECT
public:
    using BridgeFactory = std::function<NativeBridge *(const QString &label)>;

    using ScriptFactory = std::function<QString(const QString &label)>;

    QtWindowShell(QWebEngineProfile *profile, QUrl origin, ScriptFactory scriptForLabel);
    ~QtWindowShell() override;

    void setBridgeFactory(BridgeFactory factory) { m_bridgeFactory = std::move(factory); }
    // Decides what hiding the main window and closing it from the window manager do.
    void setMainWindowHiding(MainWindowHiding *hiding) { m_hiding = hiding; }
    // From now on a close from the window manager closes any window.
    void setQuitting() { m_quitting = true; }
    enum class Visibility { Shown, Hidden };
    // Builds a window right away on the GUI thread (the configured windows at start).
    WebWindow *createWindow(
        const WindowSpec &spec, WindowEventHandler onEvent = {}, Visibility visibility = Visibility::Shown);

    QStringList labels() const override;
    bool post(const QString &label, WindowOp op) override;
    std::optional<bool> isVisible(const QString &label) override;
    std::optional<bool> isMaximized(const QString &label) override;
    std::optional<QJsonValue> query(const QString &label, const QString &operation) override;
    std::optional<MonitorInfo> primaryMonitor() const override;
    bool broadcast(const QString &event, const QJsonValue &payload) override;
    void spawnWindow(const WindowSpec &spec, WindowEventHandler onEvent, BuildDone done) override;

private:
    WebWindow *find(const QString &label) const;
    void forget(WebWindow *window);
    void quitWhenNoWindowsLeft();

    QWebEngineProfile *m_profile;
    QUrl m_origin;
    ScriptFactory m_scriptForLabel;
    BridgeFactory m_bridgeFactory;
    MainWindowHiding *m_hiding = nullptr;
    bool m_quitting = false;
    std::map<QString, QPointer<WebWindow>> m_windows;
    QSet<QString> m_pending; // asked for, not built yet
};

} // namespace corvane
