#pragma once

#include "core/windowtypes.h"

#include <QWebEngineView>

class QWebEngineProfile;

namespace corvane {

class NativeBridge;

// One labelled top-level web-view window; reports its geometry, close and focus.
class WebWindow : public QWebEngineView {
    Q_OBJECT
public:
    WebWindow(const WindowSpec &spec, QWebEngineProfile *profile, const QUrl &url, const QString &bridgeScript,
        NativeBridge *bridge);

    const QString &label() const { return m_label; }
    NativeBridge *bridge() const { return m_bridge; }
    void setEventHandler(WindowEventHandler handler) { m_onEvent = std::move(handler); }
    // Asked on a close from the window manager; true when it dealt with it and the window stays.
    void setWindowManagerCloseFilter(std::function<bool()> filter) { m_windowManagerCloseFilter = std::move(filter); }

    void apply(WindowOp op);
    std::optional<QJsonValue> query(const QString &operation) const;

signals:
    // The close went through; the window is about to be deleted.
    void closing(WebWindow *window);

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void report(WindowEvent::Kind kind);
    void setFlagKeepingVisibility(Qt::WindowType flag, bool on);

    QString m_label;
    NativeBridge *m_bridge;
    WindowEventHandler m_onEvent;
    std::function<bool()> m_windowManagerCloseFilter;
};

} // namespace corvane
