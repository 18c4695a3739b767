#pragma once

#include <QWebEnginePage>

namespace corvane {

// Keeps app windows on the app's own origin: outside http(s) addresses go to the
// system browser, everything else is refused.
class AppPage : public QWebEnginePage {
    Q_OBJECT
public:
    AppPage(QWebEngineProfile *profile, QObject *parent);

    // Where the page returns when something takes it off the app's origin.
    void setHome(const QUrl &home) { m_home = home; }

    static bool isAppUrl(const QUrl &url);
    // Where the app's pages come from (set once at start-up, before any page exists).
    static void setAppOrigin(const QUrl &origin);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    void returnHomeIfForeign(const QUrl &url);

    QUrl m_home;
};

// A page that never shows: it catches the first address a `window.open` asks for.
class PopupCatcher : public QWebEnginePage {
    Q_OBJECT
public:
    explicit PopupCatcher(QWebEngineProfile *profile);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};

} // namespace corvane
