#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace corvane {

// The body of one of the bridge's HTTP requests, kept until the page collects it. The page
// takes it in parts, each part being whatever arrived since the last one, so a large answer
// that is already complete crosses in one piece and a stream crosses as it comes.
class HttpBody : public QObject {
    Q_OBJECT
public:
    enum class State { Open, Finished, Failed };

    explicit HttpBody(QObject *parent = nullptr)
        : QObject(parent)
    { }

    void append(const QByteArray &data);
    void finish();
    void fail();

    State state() const { return m_state; }
    // Whether a part can be handed out now: bytes are waiting, or the body came to an end.
    bool partReady() const { return !m_pending.isEmpty() || m_state != State::Open; }
    // The bytes that arrived since the last part (none once the body failed).
    QByteArray takePart();

signals:
    void changed();

private:
    QByteArray m_pending;
    State m_state = State::Open;
};

// One-time addresses on the app's own scheme under which a page collects the bodies of the
// requests it made through the bridge. The token is random and unguessable; an address works
// until its body has been handed out to the end.
class HttpBodyRoutes : public QObject {
    Q_OBJECT
public:
    explicit HttpBodyRoutes(QUrl origin, QObject *parent = nullptr);

    // The address of `body`; forgotten when the body goes.
    QUrl add(HttpBody *body);
    // Whether `url` is in the space of these addresses (known or not).
    bool isBodyUrl(const QUrl &url) const;
    // The body at `url`; nothing for an unknown or finished address.
    HttpBody *find(const QUrl &url) const;
    void remove(const QUrl &url);

    qsizetype size() const { return m_bodies.size(); }

private:
    QString tokenOf(const QUrl &url) const;

    QUrl m_origin;
    QHash<QString, QPointer<HttpBody>> m_bodies;
};

} // namespace corvane
