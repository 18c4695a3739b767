#pragma once

#include <chrono>
#include <functional>
#include <variant>

#include <boost/json/value.hpp>

#include "domain/kernel/Result.h"

namespace corvane {

// An operation split around a slow, self-contained step (a password hash) that runs on the
// worker pool: `offLoop` may touch only what its lambda owns; `then` runs back on the event
// loop, where the database is.
struct SlowWork {
    std::function<void()> offLoop;
    std::function<Result<boost::json::value>()> then;
    // The step waits on another service rather than on the CPU (Env::outbound).
    bool outbound = false;
    // On the loop, instead of `then`, when the step could not even be queued (the service is busy).
    std::function<void()> notRun = nullptr;
};

// A step that waits on another service without holding a thread (a language model's answer):
// `start` runs on the event loop and calls `done` there once the wait is over, or answers false
// when the service cannot take another call now (the caller is told to come back). `then`
// follows as for SlowWork.
struct AwaitedWork {
    std::function<bool(std::function<void()> done)> start;
    std::function<Result<boost::json::value>()> then;
};

// An answer held back for a while: a caller that ignores Retry-After and asks again at once
// then costs one request per delay instead of as many as it can send.
struct DelayedAnswer {
    std::chrono::milliseconds delay;
    Result<boost::json::value> answer;
};

// The answer at once (bad input), the work to finish it, or an answer after a delay.
using SlowOutcome = std::variant<Result<boost::json::value>, SlowWork, DelayedAnswer, AwaitedWork>;

} // namespace corvane
