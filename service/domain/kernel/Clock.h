#pragma once

#include <cstdint>

namespace corvane {

// Milliseconds since the epoch; a seam so tests can expire codes and tokens without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
};

class SystemClock : public Clock {
public:
    std::int64_t nowMs() const override;
};

} // namespace corvane
