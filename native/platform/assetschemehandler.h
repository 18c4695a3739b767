#pragma once

#include <QSet>
#include <QWebEngineUrlSchemeHandler>

namespace corvane {

// Serves the embedded web UI on corvane://app/.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // `resourceRoot` is the resource folder holding the built web UI, e.g. ":/web".
    AssetSchemeHandler(QString resourceRoot, QSet<QString> assetKeys, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    static void registerScheme(); // before the application object exists

private:
    QString m_root;
    QSet<QString> m_keys;
};

// Lists the files below a resource folder as keys relative to it.
QSet<QString> listAssetKeys(const QString &resourceRoot);

} // namespace corvane
