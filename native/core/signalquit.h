#pragma once

#include "nativelog.h"

#include <QString>

#include <atomic>
#include <functional>

namespace corvane {

// Termination signals (SIGTERM, SIGINT, SIGHUP): the first asks for an orderly quit, which
// lets the web profile write its storage; any later one ends the process at once, so a
// quit that hangs can still be cut short.
enum class SignalAction { OrderlyQuit, ExitAtOnce };

class TerminationSignals {
public:
    // Counts one signal and says what to do about it. Async-signal-safe.
    SignalAction received() noexcept
    {
        return m_count.fetch_add(1, std::memory_order_relaxed) == 0 ? SignalAction::OrderlyQuit
                                                                    : SignalAction::ExitAtOnce;
    }

    // The status a shell reports for a process ended by `signal`.
    static constexpr int exitStatus(int signal) noexcept { return 128 + signal; }

private:
    static_assert(std::atomic<int>::is_always_lock_free);
    std::atomic<int> m_count {0};
};

// Quit requests from outside the app's own menu (a signal, the end of the session, the
// system's terminate): the first is logged and quits with status 0; later ones find the
// quit under way and do nothing.
class OrderlyQuit {
public:
    OrderlyQuit(const NativeLog &log, std::function<void(int status)> quit);

    void request(const QString &reason);
    bool requested() const { return m_requested; }

private:
    const NativeLog &m_log;
    std::function<void(int)> m_quit;
    bool m_requested = false;
};

} // namespace corvane
