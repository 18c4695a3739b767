#pragma once

#include "core/commanddispatcher.h"

#include <QObject>
#include <QPointer>

#include <QWebEnginePage>

namespace corvane {

class PlatformGate;

// The only object a page can reach: the fourteen commands and the gated platform
// operations, both answered as a JSON text {ok, value} or {ok: false, error}.
class NativeBridge : public QObject {
    Q_OBJECT
public:
    NativeBridge(QString label, CommandDispatcher &commands, PlatformGate &platform);

    void attach(QWebEnginePage *page) { m_page = page; }
    void deliverEvent(const QString &name, const QJsonValue &payload);

    Q_INVOKABLE QString invoke(const QString &command, const QString &argsJson);
    Q_INVOKABLE QString platform(const QString &operation, const QString &argsJson);

signals:
    void nativeEvent(const QString &name, const QString &payloadJson);

private:
    bool callerIsOurPage() const;

    QString m_label;
    CommandDispatcher &m_commands;
    PlatformGate &m_platform;
    QPointer<QWebEnginePage> m_page;
};

} // namespace corvane
