#pragma once

#include "core/httprequest.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>

#include <functional>

class QNetworkReply;

namespace corvane {

// The HTTP client the web UI reaches through the bridge: requests inside the scope only
// (redirects included), response bodies streamed chunk by chunk as they arrive.
class NativeHttpClient : public QObject {
    Q_OBJECT
public:
    struct Head {
        int status = 0;
        QString statusText;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Sink {
        std::function<void(const Head &)> head;
        std::function<void(const QByteArray &)> chunk;
        std::function<void()> end;
        std::function<void(const QString &)> fail;
    };

    explicit NativeHttpClient(const HttpScope &scope, QObject *parent = nullptr);

    // `owner` scopes the request: only it may cancel, and its destruction aborts it without
    // another word to the sink.
    int start(const HttpRequestSpec &request, Sink sink, QObject *owner);
    void cancel(int id, const QObject *owner);

private:
    struct Pending {
        QPointer<QNetworkReply> reply;
        const QObject *owner = nullptr;
        Sink sink;
        bool headSent = false;
        qint64 received = 0;
    };

    void sendHead(Pending &pending);
    void finish(int id);

    const HttpScope &m_scope;
    QNetworkAccessManager m_network;
    QHash<int, Pending> m_pending;
    int m_nextId = 1;
};

} // namespace corvane
