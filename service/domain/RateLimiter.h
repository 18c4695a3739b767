#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace corvane {

// Sliding-window counter per key, in memory: enough for one service process.
class RateLimiter {
public:
    // True (and counted) when fewer than `limit` events for `key` happened in the last `windowMs`.
    bool allow(const std::string &key, int limit, std::int64_t windowMs, std::int64_t nowMs);

private:
    std::unordered_map<std::string, std::deque<std::int64_t>> m_events;
    std::int64_t m_lastSweepMs = 0;
};

} // namespace corvane
