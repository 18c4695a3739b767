#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/Database.h"

// PostgreSQL's own LISTEN/NOTIFY, on one channel per schema: deployments sharing a database
// hear only their own changes.
namespace corvane::db {

// Inside the writer's transaction: PostgreSQL delivers it when that commits, not at all on a
// rollback, and once for repeats within one transaction.
void notifyChange(Database &db, std::string_view payload);

// A connection of its own LISTENing on the schema's channel, served by a small thread.
class ChangeListener {
public:
    // Both run on the listener's thread.
    using OnPayload = std::function<void(std::string payload)>;
    // After the connection was lost and made again: what was sent meanwhile never arrives.
    using OnReconnected = std::function<void()>;

    // Listening when it returns; throws DbUnavailable when PostgreSQL cannot be reached.
    ChangeListener(const std::string &url, OnPayload onPayload, OnReconnected onReconnected);
    // Stops and joins the thread.
    ~ChangeListener();
    ChangeListener(const ChangeListener &) = delete;
    ChangeListener &operator=(const ChangeListener &) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvane::db
