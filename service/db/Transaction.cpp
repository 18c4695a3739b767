#include "db/Transaction.h"

namespace corvane::db {

Transaction::Transaction(Database &db)
    : m_db(db)
{
    m_db.prepare("SAVEPOINT tx").run();
}

Transaction::~Transaction()
{
    if (m_done) {
        return;
    }
    try {
        m_db.prepare("ROLLBACK TO tx").run();
        m_db.prepare("RELEASE tx").run();
    } catch (...) {
        // Nothing sensible to do in a destructor; the connection reports the failure on next use.
    }
}

void Transaction::commit()
{
    m_db.prepare("RELEASE tx").run();
    m_done = true;
}

} // namespace corvane::db
