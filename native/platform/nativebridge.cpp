/*
 * Carries calls between a web page and the app's services as JSON text. invoke answers through the
 * `replied` signal, while platform and httpFetch return their answer directly; all three first
 * check that the attached page is on the app's origin. httpFetch splits a response in two: the
 * head and errors travel as signals, and the bytes gather in an HttpBody that the page fetches
 * from the returned address. Each body is owned by the bridge and may be deleted early, so it is
 * held through QPointer.
 */
#include "nativebridge.h"

#include "apppage.h"
#include "core/httpbody.h"
#include "core/httprequest.h"
#include "core/platformgate.h"
#include "nativehttpclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace corvane {

namespace {
QString encodeResult(const CommandResult &result)
{
    QJsonObject reply {{QStringLiteral("ok"), result.ok}};
    if (result.ok)
        reply.insert(QStringLiteral("value"), result.value);
    else
        reply.insert(QStringLiteral("error"), result.error);
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> parseArgs(const QString &json)
{
    // Empty text stands for no arguments and becomes {}. Broken JSON, or valid JSON that is not an
    // object such as [1], gives nullopt.
    if (json.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString encodePayload(const QJsonValue &payload)
{
    // QJsonDocument only holds arrays and objects; wrap and strip for scalars.
    const QByteArray wrapped = QJsonDocument(QJsonArray {payload}).toJson(QJsonDocument::Compact);
    // Dropping the first and last byte removes the brackets: 5 becomes "[5]", and the one byte
    // from index 1 is "5".
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString encodeHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // An array of pairs keeps the order and repeated names, such as two Set-Cookie headers, which
    // an object would merge.
    QJsonArray pairs;
    for (const auto &[name, value] : headers)
        pairs.append(QJsonArray {QString::fromLatin1(name), QString::fromLatin1(value)});
    return QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact));
}

const QString kNotOurPage = QStringLiteral("caller is not an app page");
} // namespace

NativeBridge::NativeBridge(QString label, BridgeServices &services)
    : m_label(std::move(label))
    , m_services(services)
{ }

bool NativeBridge::callerIsOurPage() const
{
    // m_page is null before attach and again once the page is destroyed; calls are refused in both
    // cases.
    return m_page && AppPage::isAppUrl(m_page->url());
}

void NativeBridge::deliverEvent(const QString &name, const QJsonValue &payload)
{
    emit nativeEvent(name, encodePayload(payload));
}

void NativeBridge::invoke(int callId, const QString &command, const QString &argsJson)
{
    if (!callerIsOurPage()) {
        emit replied(callId, encodeResult(CommandResult::failure(kNotOurPage)));
        return;
    }
    const auto args = parseArgs(argsJson);
    if (!args) {
        emit replied(callId,
            encodeResult(CommandResult::failure(
                QStringLiteral("invalid args for command `%1`: expected a JSON object").arg(command))));
        return;
    }
    QPointer<NativeBridge> self(this);
    m_services.commands.dispatch({m_label, command, *args}, [self, callId](const CommandResult &result) {
        if (self) // the window may have closed while the command ran
            emit self->replied(callId, encodeResult(result));
    });
}

QString NativeBridge::platform(const QString &operation, const QString &argsJson)
{
    if (!callerIsOurPage())
        return encodeResult(CommandResult::failure(kNotOurPage));
    const auto args = parseArgs(argsJson);
    if (!args)
        return encodeResult(
            CommandResult::failure(QStringLiteral("invalid args for `%1`: expected a JSON object").arg(operation)));
    return encodeResult(m_services.platform.call(m_label, operation, *args));
}

QString NativeBridge::httpFetch(const QString &requestJson)
{
    if (!callerIsOurPage())
        return encodeResult(CommandResult::failure(kNotOurPage));
    // This path does not go through PlatformGate::call, so the permission is asked for here.
    if (!m_services.platform.allows(m_label, QStringLiteral("http.fetch")))
        return encodeResult(CommandResult::failure(QStringLiteral("http.fetch not allowed for window ") + m_label));
    const auto json = parseArgs(requestJson);
    if (!json)
        return encodeResult(CommandResult::failure(QStringLiteral("invalid request: expected a JSON object")));
    const HttpRequestCheck check = checkHttpRequest(*json, m_services.httpScope);
    if (!check.request)
        return encodeResult(CommandResult::failure(check.error));

    // The head comes over the channel; the body is collected by the page from a one-time address
    // of the app's scheme, so it never crosses the channel as text.
    auto *body = new HttpBody(this);
    const QUrl bodyUrl = m_services.bodies.add(body);
    // The callbacks need the id, but start returns it only after they are built. They share this
    // integer, which is filled in below; they run from the reply's signals, after start has
    // returned.
    auto id = std::make_shared<int>(0);
    // The body can be gone before the transfer ends, through httpCancel or the scheme handler, so
    // each callback checks this pointer.
    const QPointer<HttpBody> target(body);
    NativeHttpClient::Sink sink {
        [this, id](const NativeHttpClient::Head &head) {
            emit httpHead(*id, head.status, head.statusText, encodeHeaders(head.headers));
        },
        [target](const QByteArray &data) {
            if (target)
                target->append(data);
        },
        [this, target] {
            if (target)
                target->finish();
            dropUncollectedLater(target);
        },
        [this, id, target](const QString &message) {
            if (target)
                target->fail();
            emit httpError(*id, message);
            dropUncollectedLater(target);
        },
    };
    *id = m_services.http.start(*check.request, std::move(sink), this);
    m_bodies.insert(*id, body);
    // Whoever deletes the body, its entry leaves the table with it.
    connect(body, &QObject::destroyed, this, [this, id] { m_bodies.remove(*id); });
    return encodeResult(CommandResult::success(
        QJsonObject {{QStringLiteral("id"), *id}, {QStringLiteral("body"), bodyUrl.toString(QUrl::FullyEncoded)}}));
}

// Called when a transfer ends or fails, so the 60 seconds count from then and not from the start
// of the request. If the body was collected meanwhile, the pointer is null and the delete does
// nothing.
void NativeBridge::dropUncollectedLater(const QPointer<HttpBody> &body)
{
    // The scheme handler drops a body once it handed out its end; one the page never came for
    // (it went away, or needed no body) goes after a while.
    QTimer::singleShot(kUncollectedBodyMs, this, [body] { delete body.data(); });
}

void NativeBridge::httpCancel(int id)
{
    // Cancelling first makes the client forget the request, so no callback follows. Deleting the
    // body then also fails a page request still waiting for its next part. An unknown id yields a
    // null pointer, and nothing happens.
    m_services.http.cancel(id, this);
    delete m_bodies.value(id).data();
}

} // namespace corvane
