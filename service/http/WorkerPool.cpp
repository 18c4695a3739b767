/*
 * Runs jobs from one bounded queue on a fixed set of threads. submit adds a job and wakes a
 * worker, which runs the work and then hands its continuation to the job's own poster or else the
 * pool's. One mutex guards the queue, the count and the stop flag.
 */
#include "http/WorkerPool.h"

#include <algorithm>

namespace corvane {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueLimit, Post toLoop)
    : m_queueLimit(queueLimit)
    , m_toLoop(std::move(toLoop))
{
    // At least one thread, or accepted jobs would wait forever.
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        m_threads.emplace_back([this] { runWorker(); });
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a worker between its check and its sleep cannot miss the wake-up.
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    for (auto &thread : m_threads) {
        thread.join();
    }
}

bool WorkerPool::submit(Task work, Task done)
{
    return submit(std::move(work), std::move(done), nullptr);
}

bool WorkerPool::submit(Task work, Task done, Post toLoop)
{
    {
        std::lock_guard lock(m_mutex);
        // Counts waiting jobs only: with a limit of 8 and 2 busy workers, 10 jobs can be held.
        if (m_stopping || m_queue.size() >= m_queueLimit) {
            return false;
        }
        m_queue.push_back(Job {std::move(work), std::move(done), std::move(toLoop)});
        ++m_accepted;
    }
    m_wake.notify_one();
    return true;
}

std::size_t WorkerPool::accepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::size_t WorkerPool::defaultThreads()
{
    // Half the cores: the event loop and the database keep the rest.
    return std::max(1U, std::thread::hardware_concurrency() / 2);
}

void WorkerPool::runWorker()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) {
                return;
            }
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs outside the lock, so submit and the other workers go on meanwhile.
        job.work();
        const Post &toLoop = job.toLoop ? job.toLoop : m_toLoop;
        toLoop(std::move(job.done));
    }
}

} // namespace corvane
