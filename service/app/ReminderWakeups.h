#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "domain/kernel/Clock.h"
#include "domain/tasks/ReminderScheduler.h"
#include "http/Server.h"

namespace corvane::app {

// Runs the reminder pass when the next reminder comes due, rather than only on a fixed beat:
// each pass says when the earliest waiting reminder is due, and changes that bring one forward
// say so too. One pass at a time; one asked for meanwhile runs after it. Loop thread only.
class ReminderWakeups {
public:
    using Done = std::function<void(const reminders::RunOutcome &)>;
    // Starts a pass; `done` runs on the loop thread with what it found.
    using Runner = std::function<void(Done done)>;

    // Without `timed` only runSoon() and the passes run from outside start passes: tests that
    // move a clock by hand drive the scheduler themselves.
    ReminderWakeups(http::Server &server, const Clock &clock, Runner runner, bool timed);

    // A reminder may come due at `atMs` (ms since the epoch).
    void dueAt(std::int64_t atMs);
    void runSoon();
    // What a pass found, wherever it ran.
    void ran(const reminders::RunOutcome &outcome);

private:
    void start();

    http::Server &m_server;
    const Clock &m_clock;
    Runner m_runner;
    bool m_timed;
    http::Server::AlarmId m_alarm;
    std::int64_t m_armedAt = std::numeric_limits<std::int64_t>::max();
    bool m_running = false;
    bool m_again = false;
};

} // namespace corvane::app
