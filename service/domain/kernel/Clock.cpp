/*
 * Reads the system clock as whole milliseconds since the epoch, dropping any fraction.
 */
#include "domain/kernel/Clock.h"

#include <chrono>

namespace corvane {

std::int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace corvane
