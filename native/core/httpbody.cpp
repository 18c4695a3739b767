/*
 * Buffers response bodies and maps one-off URLs to them. A producer appends data and ends the body
 * once with finish() or fail(); each such change emits changed(), and takePart() empties the
 * buffer. The routes only hold guarded pointers, so ownership of a body stays with whoever created
 * it.
 */
#include "httpbody.h"

#include "weborigin.h"

#include <QRandomGenerator>

#include <array>

namespace corvane {

namespace {
const QString kBodyPath = QStringLiteral("/.native-http/");
}

void HttpBody::append(const QByteArray &data)
{
    // Data arriving after the end is dropped, and an empty chunk causes no signal.
    if (data.isEmpty() || m_state != State::Open)
        return;
    m_pending.append(data);
    emit changed();
}

void HttpBody::finish()
{
    if (m_state != State::Open)
        return;
    m_state = State::Finished;
    emit changed();
}

void HttpBody::fail()
{
    if (m_state != State::Open)
        return;
    m_state = State::Failed;
    m_pending.clear(); // a cut-off body is never handed out as if it were whole
    emit changed();
}

QByteArray HttpBody::takePart()
{
    return std::exchange(m_pending, QByteArray());
}

HttpBodyRoutes::HttpBodyRoutes(QUrl origin, QObject *parent)
    : QObject(parent)
    , m_origin(std::move(origin))
{ }

QUrl HttpBodyRoutes::add(HttpBody *body)
{
    // Four 32-bit words from the system generator make 128 random bits, written as 32 hex digits.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QString token
        = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)).toHex());
    m_bodies.insert(token, body);
    // The token is captured by value, as the body can no longer be asked for it while being
    // destroyed.
    connect(body, &QObject::destroyed, this, [this, token] { m_bodies.remove(token); });
    QUrl url = m_origin;
    url.setPath(kBodyPath + token);
    return url;
}

bool HttpBodyRoutes::isBodyUrl(const QUrl &url) const
{
    return isSameOrigin(m_origin, url) && url.path().startsWith(kBodyPath);
}

QString HttpBodyRoutes::tokenOf(const QUrl &url) const
{
    // Only the bare address counts; an empty token makes find() return null and remove() do
    // nothing.
    if (!isBodyUrl(url) || url.hasQuery() || url.hasFragment())
        return {};
    return url.path().mid(kBodyPath.size());
}

HttpBody *HttpBodyRoutes::find(const QUrl &url) const
{
    const QString token = tokenOf(url);
    return token.isEmpty() ? nullptr : m_bodies.value(token).data();
}

void HttpBodyRoutes::remove(const QUrl &url)
{
    m_bodies.remove(tokenOf(url));
}

} // namespace corvane
