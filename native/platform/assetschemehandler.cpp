#include "assetschemehandler.h"

#include "core/assets.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace corvane {

void AssetSchemeHandler::registerScheme()
{
    QWebEngineUrlScheme scheme("corvane");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QSet<QString> listAssetKeys(const QString &resourceRoot)
{
    QSet<QString> keys;
    QDirIterator it(resourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        keys.insert(it.next().mid(resourceRoot.size() + 1));
    return keys;
}

AssetSchemeHandler::AssetSchemeHandler(QString resourceRoot, QSet<QString> assetKeys, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_root(std::move(resourceRoot))
    , m_keys(std::move(assetKeys))
{ }

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String("app")) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (job->requestMethod() != "GET" && job->requestMethod() != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto key
        = resolveAssetPath(url.path(), [this](const QString &candidate) { return m_keys.contains(candidate); });
    if (!key) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(m_root + QLatin1Char('/') + *key);
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    job->reply(contentTypeFor(*key, body->data()), body);
}

} // namespace corvane
