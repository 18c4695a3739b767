#include "quitrequests.h"

#include "core/signalquit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {
constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

TerminationSignals g_signals;
int g_signalSockets[2] = {-1, -1}; // [0] written by the handler, [1] read by the loop

extern "C" void onTerminationSignal(int signal)
{
    if (g_signals.received() == SignalAction::ExitAtOnce)
        _exit(TerminationSignals::exitStatus(signal));
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
    errno = savedErrno;
}

bool setFlags(int fd, bool nonBlocking)
{
    const int fdFlags = ::fcntl(fd, F_GETFD);
    if (fdFlags < 0 || ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) < 0)
        return false;
    const int statusFlags = ::fcntl(fd, F_GETFL);
    return statusFlags >= 0 && (!nonBlocking || ::fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) >= 0);
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}
} // namespace

QuitRequests::QuitRequests(Handler onRequest, QObject *parent)
    : QObject(parent)
    , m_onRequest(std::move(onRequest))
{
    QCoreApplication::instance()->installEventFilter(this);
#if QT_CONFIG(sessionmanager)
    // Logging out asks every client to commit its data; ours reaches the disk only as the
    // pages and the profile go, so the session's end is a quit.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager &) { m_onRequest(QStringLiteral("the end of the session")); });
#endif
}

std::optional<QString> QuitRequests::watchSignals()
{
    if (m_notifier)
        return std::nullopt;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSockets) != 0)
        return QStringLiteral("socketpair failed: ") + QString::fromLocal8Bit(std::strerror(errno));
    // A full socket must not block the handler; the loop needs only the first byte.
    if (!setFlags(g_signalSockets[0], true) || !setFlags(g_signalSockets[1], false))
        return QStringLiteral("fcntl failed: ") + QString::fromLocal8Bit(std::strerror(errno));
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitRequests::readSignal);

    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kWatchedSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return QStringLiteral("sigaction %1 failed: ").arg(signalName(signal))
                + QString::fromLocal8Bit(std::strerror(errno));
    }
    return std::nullopt;
}

void QuitRequests::readSignal()
{
    unsigned char byte = 0;
    if (::read(g_signalSockets[1], &byte, 1) != 1)
        return;
    m_onRequest(signalName(byte));
}

bool QuitRequests::eventFilter(QObject *watched, QEvent *event)
{
    // The system's terminate would otherwise close every window first: the main window
    // would only hide, and each note would report itself closed to the web UI.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && event->spontaneous()) {
        event->accept();
        m_onRequest(QStringLiteral("the system's request to quit"));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
