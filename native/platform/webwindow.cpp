/*
 * Shows one web page in a top-level window and connects it to native code through a script and a
 * web channel. The constructor prepares the page, bridge and window geometry before it loads the
 * URL. Afterwards apply() changes the window, query() reads its state, and the event overrides
 * send snapshots to the event handler through report(). A close from the window manager first
 * passes the filter; an accepted close emits closing, and Qt then deletes the window.
 */
#include "webwindow.h"

#include "apppage.h"
#include "nativebridge.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

namespace corvane {

WebWindow::WebWindow(const WindowSpec &spec, QWebEngineProfile *profile, const QUrl &url, const QString &bridgeScript,
    NativeBridge *bridge)
    : m_label(spec.label)
    , m_bridge(bridge)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(spec.title);

    auto *page = new AppPage(profile, this);
    QWebEngineScript script;
    script.setName(QStringLiteral("corvane-bridge"));
    script.setSourceCode(bridgeScript);
    // Runs before the page's own scripts, so they can rely on the bridge from their first line.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world shares its globals with the page's scripts; an isolated world would hide the
    // bridge from them.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);

    auto *channel = new QWebChannel(page);
    // The channel owns the bridge, the page owns the channel and the window owns the page, so all
    // of them go with the window.
    bridge->setParent(channel);
    bridge->attach(page);
    channel->registerObject(QStringLiteral("corvaneBridge"), bridge);
    page->setWebChannel(channel);
    setPage(page);

    Qt::WindowFlags flags = Qt::Window;
    if (!spec.decorations)
        flags |= Qt::FramelessWindowHint;
    if (spec.alwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);

    if (spec.minSize)
        setMinimumSize(int(spec.minSize->width), int(spec.minSize->height));
    if (spec.maxSize)
        setMaximumSize(int(spec.maxSize->width), int(spec.maxSize->height));
    resize(int(spec.size.width), int(spec.size.height));
    // Comes after resize() so that it fixes the size already clamped to the minimum and maximum.
    // It makes those two equal, which is what window.isResizable tests.
    if (!spec.resizable)
        setFixedSize(size());
    if (spec.position) {
        // An explicit position wins over centering.
        move(int(spec.position->x), int(spec.position->y));
    } else if (spec.centered) {
        // On a 1920 x 1080 area at the origin the center is (959, 539); an 800 x 600 window has
        // its own at (399, 299), so its corner goes to (560, 240).
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    page->setHome(url);
    load(url);
}

void WebWindow::setFlagKeepingVisibility(Qt::WindowType flag, bool on)
{
    // Leaves a created window alone when the flag already matches, as setting it again would
    // re-create the window for nothing.
    if (testAttribute(Qt::WA_WState_Created) && windowFlags().testFlag(flag) == on)
        return;
    // Must be read before the flag changes, because the change hides the window.
    const bool visible = isVisible();
    setWindowFlag(flag, on); // re-creates the native window and hides it
    if (visible)
        show();
}

void WebWindow::apply(WindowOp op)
{
    switch (op) {
    case WindowOp::Unminimize:
        // Clears only the minimized bit, so a window that was maximized comes back maximized.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        break;
    case WindowOp::Show:
        show();
        break;
    case WindowOp::Hide:
        hide();
        break;
    case WindowOp::Minimize:
        showMinimized();
        break;
    case WindowOp::Maximize:
        showMaximized();
        break;
    case WindowOp::Unmaximize:
        showNormal();
        break;
    case WindowOp::Close:
        // This close is not spontaneous, so closeEvent() does not ask the window manager filter.
        close();
        break;
    case WindowOp::SetFocus:
        raise();
        activateWindow();
        break;
    case WindowOp::Reveal:
        show();
        raise();
        activateWindow();
        break;
    case WindowOp::EnableDecorations:
    case WindowOp::DisableDecorations: {
        // Turning the frame on re-creates the native window hidden; the caller reveals it.
        const bool frameless = op == WindowOp::DisableDecorations;
        if (windowFlags().testFlag(Qt::FramelessWindowHint) != frameless)
            setWindowFlag(Qt::FramelessWindowHint, frameless);
        break;
    }
    case WindowOp::SetAlwaysOnTop:
    case WindowOp::ClearAlwaysOnTop:
        setFlagKeepingVisibility(Qt::WindowStaysOnTopHint, op == WindowOp::SetAlwaysOnTop);
        break;
    case WindowOp::StartDragging:
        // There is no native handle until the window has been created.
        if (QWindow *window = windowHandle())
            window->startSystemMove();
        break;
    }
}

// Sizes and positions are in logical pixels, unlike the physical values report() sends. The inner
// values leave out the window frame and the outer ones include it. An unknown operation gives
// nullopt.
std::optional<QJsonValue> WebWindow::query(const QString &operation) const
{
    const auto pointJson = [](QPoint p) {
        return QJsonObject {{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}};
    };
    const auto sizeJson = [](QSize s) {
        return QJsonObject {{QStringLiteral("width"), s.width()}, {QStringLiteral("height"), s.height()}};
    };
    if (operation == QLatin1String("window.title"))
        return windowTitle();
    if (operation == QLatin1String("window.scaleFactor"))
        return devicePixelRatioF();
    if (operation == QLatin1String("window.innerPosition"))
        return pointJson(geometry().topLeft());
    if (operation == QLatin1String("window.outerPosition"))
        return pointJson(frameGeometry().topLeft());
    if (operation == QLatin1String("window.innerSize"))
        return sizeJson(size());
    if (operation == QLatin1String("window.outerSize"))
        return sizeJson(frameGeometry().size());
    if (operation == QLatin1String("window.isAlwaysOnTop"))
        return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (operation == QLatin1String("window.isDecorated"))
        return !windowFlags().testFlag(Qt::FramelessWindowHint);
    if (operation == QLatin1String("window.isFocused"))
        return isActiveWindow();
    if (operation == QLatin1String("window.isMinimized"))
        return isMinimized();
    if (operation == QLatin1String("window.isFullscreen"))
        return isFullScreen();
    if (operation == QLatin1String("window.isEnabled"))
        return isEnabled();
    if (operation == QLatin1String("window.isResizable"))
        return minimumSize() != maximumSize();
    if (operation == QLatin1String("window.cursorPosition"))
        return pointJson(QCursor::pos());
    return std::nullopt;
}

void WebWindow::report(WindowEvent::Kind kind)
{
    if (!m_onEvent)
        return;
    const double scale = devicePixelRatioF();
    WindowEvent event;
    event.kind = kind;
    event.scaleFactor = scale;
    // Scales logical to physical pixels: at scale 1.5 a width of 800 is sent as 1200. The position
    // includes the frame, while the size does not.
    event.physicalX = pos().x() * scale;
    event.physicalY = pos().y() * scale;
    event.physicalWidth = width() * scale;
    event.physicalHeight = height() * scale;
    event.focused = isActiveWindow();
    m_onEvent(event);
}

void WebWindow::moveEvent(QMoveEvent *event)
{
    QWebEngineView::moveEvent(event);
    report(WindowEvent::Kind::Moved);
}

void WebWindow::resizeEvent(QResizeEvent *event)
{
    QWebEngineView::resizeEvent(event);
    report(WindowEvent::Kind::Resized);
}

void WebWindow::closeEvent(QCloseEvent *event)
{
    // Alt+F4 and the frame's button arrive spontaneous; the app's own closes do not.
    if (event->spontaneous() && m_windowManagerCloseFilter && m_windowManagerCloseFilter()) {
        // The window stays, so neither CloseRequested nor closing is sent.
        event->ignore();
        return;
    }
    // Reported before closing is emitted, so the shell can still find the window by its label
    // while the handler runs.
    report(WindowEvent::Kind::CloseRequested);
    event->accept();
    emit closing(this);
}

void WebWindow::changeEvent(QEvent *event)
{
    QWebEngineView::changeEvent(event);
    // Sent on both gaining and losing activation; the event's focused field tells which.
    if (event->type() == QEvent::ActivationChange)
        report(WindowEvent::Kind::Focused);
}

} // namespace corvane
