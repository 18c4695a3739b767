#pragma once

#include <QObject>

#include <functional>
#include <optional>

class QSocketNotifier;

namespace corvane {

// Turns requests to end the process from outside the app into calls on the event loop:
// SIGTERM, SIGINT and SIGHUP (the handler writes to a socket pair the loop reads), the
// session manager's end-of-session request, and the system's terminate (a spontaneous Quit
// event, as the macOS Quit and the X11 session's end deliver it). A second signal ends the
// process at once, even when the loop is stuck.
class QuitRequests : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &reason)>;

    // Watches the application's Quit events and session from now on.
    explicit QuitRequests(Handler onRequest, QObject *parent = nullptr);

    // Installs the signal handlers; an error text when it could not. Call once the web engine
    // has started: its start-up puts every signal back to its default disposition.
    std::optional<QString> watchSignals();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readSignal();

    Handler m_onRequest;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace corvane
