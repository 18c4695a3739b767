#pragma once

#include <QLocalServer>
#include <QStringList>

#include <functional>

namespace corvane {

// One running instance per user: a later launch hands its deep links to the first one.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);

    // True when a running instance took the links; this process should then exit.
    bool handOver(const QStringList &links) const;

    // Becomes the running instance; `onLaunch` gets the links of every later launch.
    bool listen(std::function<void(const QStringList &)> onLaunch);

private:
    void readLaunch(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer m_server;
    std::function<void(const QStringList &)> m_onLaunch;
};

} // namespace corvane
