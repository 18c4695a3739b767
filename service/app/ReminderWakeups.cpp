#include "app/ReminderWakeups.h"

#include <algorithm>
#include <chrono>

namespace corvane::app {

namespace {

// Another instance had the turn: its pass may have begun before the reminder that woke this one.
constexpr std::int64_t kTurnRetryMs = 1000;
// Longest sleep before looking again: a wall clock set forward is noticed within it.
constexpr std::int64_t kLongestSleepMs = 60'000;

} // namespace

ReminderWakeups::ReminderWakeups(http::Server &server, const Clock &clock, Runner runner, bool timed)
    : m_server(server)
    , m_clock(clock)
    , m_runner(std::move(runner))
    , m_timed(timed)
    , m_alarm(server.addAlarm([this] {
        m_armedAt = std::numeric_limits<std::int64_t>::max();
        runSoon();
    }))
{ }

void ReminderWakeups::dueAt(std::int64_t atMs)
{
    if (!m_timed || atMs >= m_armedAt) {
        return;
    }
    m_armedAt = atMs;
    const std::int64_t wait = std::clamp<std::int64_t>(atMs - m_clock.nowMs(), 0, kLongestSleepMs);
    m_server.setAlarm(m_alarm, std::chrono::milliseconds(wait));
}

void ReminderWakeups::runSoon()
{
    if (m_running) {
        m_again = true;
        return;
    }
    start();
}

void ReminderWakeups::start()
{
    m_running = true;
    m_runner([this](const reminders::RunOutcome &outcome) {
        m_running = false;
        ran(outcome);
        if (m_again) {
            m_again = false;
            start();
        }
    });
}

void ReminderWakeups::ran(const reminders::RunOutcome &outcome)
{
    if (outcome.turnTaken) {
        dueAt(m_clock.nowMs() + kTurnRetryMs);
    }
    if (outcome.nextDueMs) {
        dueAt(*outcome.nextDueMs);
    }
}

} // namespace corvane::app
