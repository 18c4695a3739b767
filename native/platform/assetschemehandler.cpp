/*
 * Answers requests on the corvane scheme from two sources. requestStarted refuses other hosts,
 * sends body addresses to serveBody and looks up the rest among the known asset keys. Bodies work
 * by repeated asking: serveBody answers at once or waits for HttpBody::changed, and answerPart
 * sends one part, whose content type tells the page whether to ask again. A body that has failed
 * or ended is removed from the routes and deleted there.
 */
#include "assetschemehandler.h"

#include "apppage.h"
#include "core/assets.h"
#include "core/httpbody.h"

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
    // The +1 skips the slash: with root ":/web" (5 characters), ":/web/js/a.js" is cut at 6 and
    // gives "js/a.js". A root ending in a slash would cost each key its first character.
    while (it.hasNext())
        keys.insert(it.next().mid(resourceRoot.size() + 1));
    return keys;
}

AssetSchemeHandler::AssetSchemeHandler(
    QString resourceRoot, QSet<QString> assetKeys, HttpBodyRoutes &bodies, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_root(std::move(resourceRoot))
    , m_keys(std::move(assetKeys))
    , m_bodies(bodies)
{ }

namespace {
// The part's type says whether more follows: the page asks again until it gets the end.
const QByteArray kBodyPartType = "application/vnd.corvane.body-part";
const QByteArray kBodyEndType = "application/vnd.corvane.body-end";
} // namespace

void AssetSchemeHandler::serveBody(QWebEngineUrlRequestJob *job)
{
    // Only the app's own pages collect bodies, and only with a GET.
    if (job->requestMethod() != "GET" || !AppPage::isAppUrl(job->initiator())) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    HttpBody *body = m_bodies.find(job->requestUrl());
    if (!body) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (body->partReady()) {
        answerPart(job, body);
        return;
    }
    // Nothing new yet: the answer waits for the next bytes or the end. A page that gives up
    // drops the job, and these connections with it.
    connect(
        body, &HttpBody::changed, job, [this, job, body] { answerPart(job, body); }, Qt::SingleShotConnection);
    // If the body is deleted while the job waits, the job still needs an answer, so it fails here.
    connect(body, &QObject::destroyed, job, [job] { job->fail(QWebEngineUrlRequestJob::RequestAborted); });
}

void AssetSchemeHandler::answerPart(QWebEngineUrlRequestJob *job, HttpBody *body)
{
    // This comes first because the body may be deleted below, and its destroyed signal would then
    // fail a job that already has its answer.
    disconnect(body, &QObject::destroyed, job, nullptr);
    if (body->state() == HttpBody::State::Failed) {
        m_bodies.remove(job->requestUrl());
        body->deleteLater();
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The job owns the buffer, so the data outlives this function and goes when the job does.
    auto *part = new QBuffer(job);
    part->setData(body->takePart());
    part->open(QIODevice::ReadOnly);
    // The last bytes and the end mark share one reply, so no further request is needed to learn
    // that the body is over.
    const bool end = body->state() == HttpBody::State::Finished;
    if (end) {
        m_bodies.remove(job->requestUrl());
        body->deleteLater();
    }
    job->reply(end ? kBodyEndType : kBodyPartType, part);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String("app")) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Body addresses branch off before the asset rules because serveBody has stricter ones: GET
    // only, and only from an app page.
    if (m_bodies.isBodyUrl(url)) {
        serveBody(job);
        return;
    }
    if (job->requestMethod() != "GET" && job->requestMethod() != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Candidates are tested against the key set, so only a file listed in m_keys is ever opened.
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
