#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <curl/curl.h>

namespace corvane::app {

// Outbound HTTP transfers, all on one thread through libcurl's multi interface: a call that
// waits seconds on a slow service holds a socket, not a thread, so any number wait side by side.
class HttpTransfers {
public:
    using Clock = std::chrono::steady_clock;

    // One transfer: an easy handle its owner has set up, and what happens at its end. Everything
    // here (the handle's own callbacks too) runs on the transfers' thread.
    class Transfer {
    public:
        virtual ~Transfer() = default;
        virtual CURL *handle() const = 0;
        // Past this the transfer is given up as timed out; it may move while the transfer runs.
        virtual Clock::time_point giveUpAt() const { return Clock::time_point::max(); }
        // Once, with curl's result (CURLE_OPERATION_TIMEDOUT when given up), unless the transfer
        // was cancelled first or the transfers stopped.
        virtual void finished(CURLcode result) = 0;
    };

    // Takes a started transfer off; safe from any thread, also once the transfers are gone.
    using Cancel = std::function<void()>;

    HttpTransfers();
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers &) = delete;
    HttpTransfers &operator=(const HttpTransfers &) = delete;

    Cancel start(std::shared_ptr<Transfer> transfer);
    // Ends the thread; transfers still running are dropped without finished(). Idempotent.
    void stop();

private:
    struct Queue;
    void run();

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

} // namespace corvane::app
