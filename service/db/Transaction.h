#pragma once

#include "db/Database.h"

namespace corvane::db {

// Scope guard: rolls back unless commit() was called. Inner levels are savepoints, so
// transactions nest (an idempotent request wraps the handler's own transaction).
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace corvane::db
