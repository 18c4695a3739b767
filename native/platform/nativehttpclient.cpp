/*
 * Runs HTTP requests and reports each one through its Sink: the head once, then chunks, then
 * either end or fail. m_pending holds the live requests by id, and the reply handlers look the id
 * up before they call a sink. Removing an entry therefore silences a request, which is why
 * cancelling, a refused redirect and a dying owner all remove it before aborting the reply.
 */
#include "nativehttpclient.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvane {

NativeHttpClient::NativeHttpClient(const HttpScope &scope, QObject *parent)
    : QObject(parent)
    , m_scope(scope)
{ }

int NativeHttpClient::start(const HttpRequestSpec &request, Sink sink, QObject *owner)
{
    QNetworkRequest networkRequest {QUrl(request.url)};
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // Every hop is checked against the scope before it is followed.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    QNetworkReply *reply = m_network.sendCustomRequest(networkRequest, request.method, request.body);
    const int id = m_nextId++;
    m_pending.insert(id, Pending {reply, owner, std::move(sink), false});

    connect(reply, &QNetworkReply::redirected, this, [this, id, reply](const QUrl &target) {
        // Under this redirect policy the reply waits for redirectAllowed before it follows the new
        // address.
        if (m_scope.allows(target.toString(QUrl::FullyEncoded))) {
            emit reply->redirectAllowed();
            return;
        }
        if (auto it = m_pending.find(id); it != m_pending.end()) {
            // The sink is copied because erase destroys the stored one. The entry goes before
            // abort, whose finished signal would otherwise report a second failure through finish.
            Sink sink = it->sink;
            m_pending.erase(it);
            reply->abort();
            sink.fail(QStringLiteral("redirect outside the allowed scope refused"));
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id, reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 302 with a Location header is only a hop, and its head is held back; a 304 without one
        // is a final answer and goes through.
        const bool redirecting = status >= 300 && status < 400 && reply->hasRawHeader("Location");
        if (auto it = m_pending.find(id); it != m_pending.end() && status > 0 && !redirecting)
            sendHead(*it);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, id, reply] {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        // The head must precede the first bytes; this does nothing if metaDataChanged already sent
        // it.
        sendHead(*it);
        const QByteArray data = reply->readAll();
        // finish compares this total with the declared length.
        it->received += data.size();
        if (!data.isEmpty())
            it->sink.chunk(data);
    });
    connect(reply, &QNetworkReply::finished, this, [this, id] { finish(id); });
    // The owner is half gone when `destroyed` fires: forget the request before aborting it, so
    // that no sink (which may reach into the owner) runs on the way out.
    connect(owner, &QObject::destroyed, reply, [this, id, reply] {
        m_pending.remove(id);
        reply->abort();
    });
    // abort emits finished too, so cancelled and forgotten replies are freed the same way.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return id;
}

void NativeHttpClient::sendHead(Pending &pending)
{
    if (pending.headSent || !pending.reply)
        return;
    pending.headSent = true;
    Head head;
    head.status = pending.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    head.statusText = pending.reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    head.headers = pending.reply->rawHeaderPairs();
    pending.sink.head(head);
}

void NativeHttpClient::finish(int id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // The entry is copied out and erased first, so a sink that calls cancel finds nothing left to
    // abort.
    Pending pending = *it;
    m_pending.erase(it);
    QNetworkReply *reply = pending.reply;
    if (!reply)
        return;
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Codes below 100 are transport failures; HTTP error statuses are ordinary answers.
    const bool transportFailure
        = reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ProxyConnectionRefusedError;
    // A body shorter than its declared length was cut off, whatever the stack reports.
    const QByteArray declared = reply->rawHeader("Content-Length");
    // With 1000 bytes declared, 600 passed on and 100 still buffered, 700 < 1000 means cut off.
    // Encoded bodies are left out, since their decoded size need not match the declared one.
    const bool truncated = !declared.isEmpty() && reply->rawHeader("Content-Encoding").isEmpty()
        && pending.received + reply->bytesAvailable() < declared.toLongLong();
    // A refused connection (error 1) fails here, while a 404 (error 203) lies above the transport
    // range and is delivered like other answers.
    if (!hasStatus || transportFailure || truncated) {
        // No HTTP answer at all, or the connection broke off mid-body.
        pending.sink.fail(
            truncated ? QStringLiteral("the connection closed before the whole body arrived") : reply->errorString());
        return;
    }
    // An answer without a body may reach this point with its head unsent, and the head must come
    // before end.
    sendHead(pending);
    // Bytes that readyRead has not handed over are still in the reply.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty())
        pending.sink.chunk(rest);
    pending.sink.end();
}

void NativeHttpClient::cancel(int id, const QObject *owner)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end() || it->owner != owner)
        return;
    // The pointer is saved before erase destroys the entry, and abort comes last so that finish no
    // longer finds the id.
    QPointer<QNetworkReply> reply = it->reply;
    m_pending.erase(it);
    if (reply)
        reply->abort();
}

} // namespace corvane
