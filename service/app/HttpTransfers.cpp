/*
 * Runs libcurl transfers side by side on one thread. start() and the Cancel functions it returns
 * only put entries in a mutex-guarded queue and wake that thread. run() swaps the lists out each
 * round, adds and removes easy handles, lets curl work, reports endings and sleeps until something
 * is due. It calls finished() without holding the mutex, so a transfer's ending may itself start
 * or cancel another. stop() joins the thread before it cleans up the multi handle.
 */
#include "app/HttpTransfers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvane::app {

namespace {

// The longest the thread sleeps without being asked to; curl asks for less while it has timers.
constexpr long kLongestWaitMs = 1000;

} // namespace

// What other threads hand to the transfers' thread.
struct HttpTransfers::Queue {
    // Guards both lists and the stopping flag. The transfers' thread uses multi without it,
    // because the pointer changes only before that thread starts and after it is joined.
    std::mutex mutex;
    CURLM *multi = nullptr;
    std::vector<std::shared_ptr<Transfer>> added;
    std::vector<std::shared_ptr<Transfer>> cancelled;
    bool stopping = false;
};

HttpTransfers::HttpTransfers()
    : m_queue(std::make_shared<Queue>())
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_queue->multi = curl_multi_init();
    // The destructor does not run when a constructor throws, so the global init is undone here.
    if (m_queue->multi == nullptr) {
        curl_global_cleanup();
        throw std::runtime_error("cannot set up outbound HTTP (curl_multi_init failed)");
    }
    m_thread = std::thread([this] { run(); });
}

HttpTransfers::~HttpTransfers()
{
    stop();
    curl_global_cleanup();
}

HttpTransfers::Cancel HttpTransfers::start(std::shared_ptr<Transfer> transfer)
{
    // Taken before the pointer is moved into the queue, and weak so that a Cancel held for long
    // does not keep a finished transfer alive.
    std::weak_ptr<Transfer> which = transfer;
    {
        std::lock_guard lock(m_queue->mutex);
        if (!m_queue->stopping) {
            m_queue->added.push_back(std::move(transfer));
            // Woken under the lock, so stop() cannot clean up the multi handle in between.
            curl_multi_wakeup(m_queue->multi);
        }
    }
    return [queue = std::weak_ptr<Queue>(m_queue), which] {
        const auto held = queue.lock();
        auto target = which.lock();
        if (!held || !target) {
            return;
        }
        std::lock_guard lock(held->mutex);
        if (!held->stopping) {
            held->cancelled.push_back(std::move(target));
            curl_multi_wakeup(held->multi);
        }
    };
}

void HttpTransfers::stop()
{
    {
        // This scope must end before the join: run() needs the same mutex to see the flag.
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
        if (m_queue->multi != nullptr) {
            curl_multi_wakeup(m_queue->multi);
        }
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard lock(m_queue->mutex);
    m_queue->added.clear();
    m_queue->cancelled.clear();
    if (m_queue->multi != nullptr) {
        curl_multi_cleanup(m_queue->multi);
        m_queue->multi = nullptr;
    }
}

void HttpTransfers::run()
{
    Queue &queue = *m_queue;
    // Keyed by easy handle because curl's messages name only that. The shared pointer keeps a
    // transfer alive while its handle is in the multi.
    std::map<CURL *, std::shared_ptr<Transfer>> running;
    const auto takeOff = [&](std::map<CURL *, std::shared_ptr<Transfer>>::iterator at) {
        curl_multi_remove_handle(queue.multi, at->first);
        auto transfer = std::move(at->second);
        running.erase(at);
        return transfer;
    };
    for (;;) {
        std::vector<std::shared_ptr<Transfer>> added;
        std::vector<std::shared_ptr<Transfer>> cancelled;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.stopping) {
                break;
            }
            added.swap(queue.added);
            cancelled.swap(queue.cancelled);
        }
        // Additions come before cancellations: a transfer started and cancelled between two rounds
        // is then found in running and taken off before curl performs it. The other way round, the
        // cancel would be lost.
        for (auto &transfer : added) {
            CURL *handle = transfer->handle();
            if (curl_multi_add_handle(queue.multi, handle) == CURLM_OK) {
                running.emplace(handle, std::move(transfer));
            } else {
                transfer->finished(CURLE_FAILED_INIT);
            }
        }
        for (const auto &transfer : cancelled) {
            if (const auto at = running.find(transfer->handle()); at != running.end() && at->second == transfer) {
                takeOff(at);
            }
        }

        int active = 0;
        curl_multi_perform(queue.multi, &active);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(queue.multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            // The message goes with its handle: read it first.
            const CURLcode result = message->data.result;
            if (const auto at = running.find(message->easy_handle); at != running.end()) {
                takeOff(at)->finished(result);
            }
        }

        // Transfers that curl completed this round are already off, so a result that arrived wins
        // over a deadline that has just passed.
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        std::vector<std::shared_ptr<Transfer>> overdue;
        for (auto at = running.begin(); at != running.end();) {
            const auto due = at->second->giveUpAt();
            if (due <= now) {
                curl_multi_remove_handle(queue.multi, at->first);
                overdue.push_back(std::move(at->second));
                at = running.erase(at);
            } else {
                next = std::min(next, due);
                ++at;
            }
        }
        for (const auto &transfer : overdue) {
            transfer->finished(CURLE_OPERATION_TIMEDOUT);
        }

        long wait = -1;
        curl_multi_timeout(queue.multi, &wait);
        wait = wait < 0 ? kLongestWaitMs : std::min(wait, kLongestWaitMs);
        if (next != Clock::time_point::max()) {
            // Rounded up: 0.4 ms left becomes 1 ms, where truncating to 0 would make the loop
            // spin. With no curl timer and a deadline 250.3 ms away, the wait goes from 1000 to
            // 251.
            const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            wait = std::min<long>(wait, std::max<long>(untilDue, 0));
        }
        // A wakeup sent before this call makes it return at once, so entries queued since the swap
        // do not wait out the sleep.
        curl_multi_poll(queue.multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    for (const auto &[handle, transfer] : running) {
        curl_multi_remove_handle(queue.multi, handle);
    }
}

} // namespace corvane::app
