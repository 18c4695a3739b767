#include "db/Transaction.h"

namespace corvane::db {

Transaction::Transaction(Database &db)
    : m_db(db)
{
    m_db.begin();
}

Transaction::~Transaction()
{
    if (m_done) {
        return;
    }
    try {
        m_db.rollback();
    } catch (...) {
        // Nothing sensible to do in a destructor; the connection reports the failure on next use.
    }
}

void Transaction::commit()
{
    m_done = true;
    m_db.commit();
}

} // namespace corvane::db
