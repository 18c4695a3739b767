#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

// A few threads for CPU-heavy steps (password hashing) so the event loops keep answering.
// The queue is bounded: past it, callers are told to come back later instead of waiting.
class WorkerPool {
public:
    using Task = std::function<void()>;
    // Hands a finished job's continuation back to the event loop.
    using Post = std::function<void(Task)>;

    WorkerPool(std::size_t threads, std::size_t queueLimit, Post toLoop);
    // Finishes the running jobs; queued ones are dropped with their continuations.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Runs `work` on a worker, then `done` on the loop. False (and nothing runs) when full.
    bool submit(Task work, Task done);
    // The same with `done` handed to `toLoop` (the loop that submitted it), not the pool's own.
    bool submit(Task work, Task done, Post toLoop);

    // Jobs taken since the start: a test knows from it that its requests reached the pool.
    std::size_t accepted() const;

    static std::size_t defaultThreads();

private:
    void runWorker();

    std::size_t m_queueLimit;
    std::size_t m_accepted = 0;
    Post m_toLoop;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Job {
        Task work;
        Task done;
        Post toLoop; // empty: m_toLoop
    };
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace corvane
