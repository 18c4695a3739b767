#include "domain/RateLimiter.h"

namespace corvane {

namespace {
constexpr std::int64_t kSweepEveryMs = 10 * 60 * 1000;
constexpr std::int64_t kLongestWindowMs = 24 * 60 * 60 * 1000;
} // namespace

bool RateLimiter::allow(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs)
{
    if (nowMs - m_lastSweepMs > kSweepEveryMs) {
        // Forget idle keys so the map does not grow with every address ever seen.
        std::erase_if(m_events,
            [&](const auto &entry) { return entry.second.empty() || nowMs - entry.second.back() > kLongestWindowMs; });
        m_lastSweepMs = nowMs;
    }
    auto &events = m_events[key];
    while (!events.empty() && nowMs - events.front() >= windowMs) {
        events.pop_front();
    }
    if (static_cast<int>(events.size()) >= limit) {
        return false;
    }
    events.push_back(nowMs);
    return true;
}

} // namespace corvane
