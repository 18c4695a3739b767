#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "domain/kernel/ChangeSignal.h"

namespace corvane::app {

// Where announced changes land, on the lane that heard of them, once committed; they hand them on
// to every lane (streams) or to lane 0 (the reminder scheduler).
struct ChangeTargets {
    std::function<void(const std::string &userId)> accountChanged;
    std::function<void(std::int64_t atMs)> reminderDueAt;
};

// An embedded database: the announcement is posted to the writing lane's loop, which runs it
// once the writing handler (or reminder pass) is done and its transaction committed.
class LoopSignal : public ChangeSignal {
public:
    using Post = std::function<void(std::function<void()>)>;

    LoopSignal(Post post, const ChangeTargets &targets);
    void accountChanged(db::Database &db, const std::string &userId) override;
    void reminderDueAt(db::Database &db, std::int64_t atMs) override;

private:
    Post m_post;
    const ChangeTargets &m_targets;
};

// Instances sharing PostgreSQL: the announcement is a NOTIFY of the writing transaction, heard
// at its commit by every instance's listener, this one's included (see deliver()).
class DatabaseSignal : public ChangeSignal {
public:
    void accountChanged(db::Database &db, const std::string &userId) override;
    void reminderDueAt(db::Database &db, std::int64_t atMs) override;
};

// Hands a heard NOTIFY payload to the targets (on the loop thread); anything else is ignored.
void deliver(std::string_view payload, const ChangeTargets &targets);

} // namespace corvane::app
