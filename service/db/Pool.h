#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "db/Database.h"

namespace corvane::db {

// At most `size` connections to one database, opened when first needed and handed out one
// holder at a time. A SQLite ":memory:" database allows one: each connection is its own.
class Pool {
public:
    class Lease {
    public:
        Lease(Pool &pool, std::unique_ptr<Database> db);
        ~Lease();
        Lease(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease &operator=(Lease &&) = delete;

        Database &operator*() const { return *m_db; }
        Database *operator->() const { return m_db.get(); }

    private:
        Pool *m_pool;
        std::unique_ptr<Database> m_db;
    };

    Pool(DatabaseTarget target, std::size_t size);

    // A free connection, a new one while under the size, else waits up to `wait`; throws
    // DbError when none came free.
    Lease acquire(std::chrono::milliseconds wait = std::chrono::seconds(10));

    std::size_t size() const { return m_size; }
    std::size_t opened() const;
    const DatabaseTarget &target() const { return m_target; }

private:
    void giveBack(std::unique_ptr<Database> db);

    DatabaseTarget m_target;
    std::size_t m_size;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<Database>> m_idle;
    std::size_t m_opened = 0;
};

} // namespace corvane::db
