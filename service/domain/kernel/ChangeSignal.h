#pragma once

#include <cstdint>
#include <string>

namespace corvane {

namespace db {
class Database;
}

// Tells the running service about a change the caller is writing: the event streams of an
// account have something to read, or a reminder may now come due earlier than the scheduler
// thinks. Called inside the writing transaction on `db`; listeners hear of it once that commits
// (a rolled-back change may still be announced, which only costs them a look).
class ChangeSignal {
public:
    virtual ~ChangeSignal() = default;
    virtual void accountChanged(db::Database &db, const std::string &userId) = 0;
    virtual void reminderDueAt(db::Database &db, std::int64_t atMs) = 0;
};

} // namespace corvane
