#pragma once

#include <QSet>
#include <QWebEngineUrlSchemeHandler>

namespace corvane {

class HttpBody;
class HttpBodyRoutes;

// Serves the embedded web UI on corvane://app/, and the bodies of the bridge's HTTP requests
// under their one-time addresses.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // `resourceRoot` is the resource folder holding the built web UI, e.g. ":/web".
    AssetSchemeHandler(
        QString resourceRoot, QSet<QString> assetKeys, HttpBodyRoutes &bodies, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    static void registerScheme(); // before the application object exists

private:
    void serveBody(QWebEngineUrlRequestJob *job);
    void answerPart(QWebEngineUrlRequestJob *job, HttpBody *body);

    QString m_root;
    QSet<QString> m_keys;
    HttpBodyRoutes &m_bodies;
};

// Lists the files below a resource folder as keys relative to it.
QSet<QString> listAssetKeys(const QString &resourceRoot);

} // namespace corvane
