#pragma once

#include "core/commanddispatcher.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWebEnginePage>

namespace corvane {

class HttpBody;
class HttpBodyRoutes;
class HttpScope;
class NativeHttpClient;
class PlatformGate;

// What every window's bridge reaches, shared by all windows.
struct BridgeServices {
    CommandDispatcher &commands;
    PlatformGate &platform;
    NativeHttpClient &http;
    const HttpScope &httpScope;
    HttpBodyRoutes &bodies;
};

// The only object a page can reach: the commands, the gated platform operations and the
// HTTP client. Calls answer a JSON text {ok, value} or {ok: false, error}.
class NativeBridge : public QObject {
    Q_OBJECT
public:
    NativeBridge(QString label, BridgeServices &services);

    void attach(QWebEnginePage *page) { m_page = page; }
    void deliverEvent(const QString &name, const QJsonValue &payload);

    // Commands answer through `replied` with the same call id, at once or later.
    Q_INVOKABLE void invoke(int callId, const QString &command, const QString &argsJson);
    Q_INVOKABLE QString platform(const QString &operation, const QString &argsJson);
    Q_INVOKABLE QString httpFetch(const QString &requestJson);
    Q_INVOKABLE void httpCancel(int id);

signals:
    void nativeEvent(const QString &name, const QString &payloadJson);
    void replied(int callId, const QString &replyJson);
    void httpHead(int id, int status, const QString &statusText, const QString &headersJson);
    void httpError(int id, const QString &message);

private:
    bool callerIsOurPage() const;
    void dropUncollectedLater(const QPointer<HttpBody> &body);

    static constexpr int kUncollectedBodyMs = 60'000;

    QString m_label;
    BridgeServices &m_services;
    QPointer<QWebEnginePage> m_page;
    QHash<int, QPointer<HttpBody>> m_bodies; // by request id
};

} // namespace corvane
