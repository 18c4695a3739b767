/*
 * Keeps a web view on one origin. Navigations on that origin are accepted; others are refused and
 * passed to openInSystemBrowser, apart from about: and data: addresses in subframes. urlChanged is
 * the second check: a page that ends up elsewhere loads m_home again. createWindow answers with a
 * throwaway page that forwards the first address it is asked for.
 */
#include "apppage.h"

#include "core/weborigin.h"

#include "systembrowser.h"

#include <QTimer>

namespace corvane {

AppPage::AppPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    // Some navigations (about:blank among them) never ask acceptNavigationRequest.
    connect(this, &QWebEnginePage::urlChanged, this, &AppPage::returnHomeIfForeign);
}

void AppPage::returnHomeIfForeign(const QUrl &url)
{
    if (url.isEmpty() || isAppUrl(url) || m_home.isEmpty())
        return;
    // The zero timer lets the urlChanged emission finish before a new load starts; with `this` as
    // context, it is dropped if the page dies first.
    QTimer::singleShot(0, this, [this] { load(m_home); });
}

namespace {
QUrl &appOrigin()
{
    static QUrl origin = embeddedWebOrigin();
    return origin;
}
} // namespace

void AppPage::setAppOrigin(const QUrl &origin)
{
    appOrigin() = origin;
}

bool AppPage::isAppUrl(const QUrl &url)
{
    return isSameOrigin(appOrigin(), url);
}

bool AppPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    if (isAppUrl(url))
        return true;
    if (!isMainFrame && (url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data")))
        return true;
    openInSystemBrowser(url);
    return false;
}

QWebEnginePage *AppPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    // The catcher has no parent, so its own deleteLater calls are what free it.
    return new PopupCatcher(profile());
}

PopupCatcher::PopupCatcher(QWebEngineProfile *profile)
    : QWebEnginePage(profile)
{
    // A popup that never navigates must not linger.
    QTimer::singleShot(10000, this, &QObject::deleteLater);
}

bool PopupCatcher::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    Q_UNUSED(isMainFrame);
    openInSystemBrowser(url);
    deleteLater();
    return false;
}

} // namespace corvane
