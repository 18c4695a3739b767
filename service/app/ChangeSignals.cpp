#include "app/ChangeSignals.h"

#include <charconv>

#include "db/ChangeChannel.h"

namespace corvane::app {

namespace {

constexpr std::string_view kAccount = "account:";
constexpr std::string_view kReminder = "reminder:";

} // namespace

LoopSignal::LoopSignal(Post post, const ChangeTargets &targets)
    : m_post(std::move(post))
    , m_targets(targets)
{ }

void LoopSignal::accountChanged(db::Database &, const std::string &userId)
{
    m_post([this, userId] { m_targets.accountChanged(userId); });
}

void LoopSignal::reminderDueAt(db::Database &, std::int64_t atMs)
{
    m_post([this, atMs] { m_targets.reminderDueAt(atMs); });
}

void DatabaseSignal::accountChanged(db::Database &db, const std::string &userId)
{
    db::notifyChange(db, std::string(kAccount) + userId);
}

void DatabaseSignal::reminderDueAt(db::Database &db, std::int64_t atMs)
{
    db::notifyChange(db, std::string(kReminder) + std::to_string(atMs));
}

void deliver(std::string_view payload, const ChangeTargets &targets)
{
    if (payload.starts_with(kAccount)) {
        targets.accountChanged(std::string(payload.substr(kAccount.size())));
        return;
    }
    if (payload.starts_with(kReminder)) {
        const auto number = payload.substr(kReminder.size());
        std::int64_t atMs = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), atMs);
        if (error == std::errc() && end == number.data() + number.size()) {
            targets.reminderDueAt(atMs);
        }
    }
}

} // namespace corvane::app
