/*
 * Reduces repeated quit requests to one logged call of the quit callback.
 */
#include "signalquit.h"

namespace corvane {

OrderlyQuit::OrderlyQuit(const NativeLog &log, std::function<void(int status)> quit)
    : m_log(log)
    , m_quit(std::move(quit))
{ }

void OrderlyQuit::request(const QString &reason)
{
    if (m_requested)
        return;
    // Set before the callback runs, so a request made from within it returns at once.
    m_requested = true;
    m_log.info(QStringLiteral("quitting on ") + reason);
    m_quit(0);
}

} // namespace corvane
