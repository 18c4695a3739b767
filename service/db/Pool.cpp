/*
 * Lends each database connection to one holder at a time. acquire() takes an idle connection,
 * opens one while below the size, or waits on m_freed; the Lease it returns gives the connection
 * back when destroyed, which wakes a waiter. m_mutex guards m_idle and m_opened. A Lease keeps a
 * plain pointer to its Pool and must not outlive it.
 */
#include "db/Pool.h"

#include "db/DbError.h"

namespace corvane::db {

namespace {

// Each connection to ":memory:" is a database of its own.
bool isPrivateMemory(const DatabaseTarget &target)
{
    return target.kind == EngineKind::Sqlite && target.location == ":memory:";
}

} // namespace

Pool::Lease::Lease(Pool &pool, std::unique_ptr<Database> db)
    : m_pool(&pool)
    , m_db(std::move(db))
{ }

Pool::Lease::~Lease()
{
    // Null after a move, so only the last owner gives the connection back.
    if (m_db) {
        m_pool->giveBack(std::move(m_db));
    }
}

Pool::Lease::Lease(Lease &&other) noexcept
    : m_pool(other.m_pool)
    , m_db(std::move(other.m_db))
{ }

Pool::Pool(DatabaseTarget target, std::size_t size)
    : m_target(std::move(target))
    , m_size(isPrivateMemory(m_target) ? 1 : std::max<std::size_t>(size, 1))
{ }

Pool::Lease Pool::acquire(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_for(lock, wait, [this] { return !m_idle.empty() || m_opened < m_size; })) {
        throw DbError("no database connection came free within " + std::to_string(wait.count()) + " ms");
    }
    if (!m_idle.empty()) {
        auto db = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(db));
    }
    // Counted before unlocking, so other threads can neither exceed the size nor are blocked while
    // this one connects.
    ++m_opened;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<Database>(m_target));
    } catch (...) {
        lock.lock();
        --m_opened;
        m_freed.notify_one();
        throw;
    }
}

std::size_t Pool::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void Pool::giveBack(std::unique_ptr<Database> db)
{
    std::lock_guard lock(m_mutex);
    if (db->transactionDepth() != 0) {
        // Left mid-transaction by an error path: not fit for the next holder.
        --m_opened;
    } else {
        m_idle.push_back(std::move(db));
    }
    m_freed.notify_one();
}

} // namespace corvane::db
