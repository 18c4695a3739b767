#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
class SecretBox;
namespace db {
class Database;
}
} // namespace corvane

// Mail waiting for delivery, in the database so that nothing is lost to a restart and every
// instance on a shared database works the same queue. A message is claimed for a while before it
// is sent; only the claim's holder settles it, and one whose holder died comes due again when the
// claim runs out.
namespace corvane::mailqueue {

struct Claimed {
    std::string id;
    std::string claim; // this claim's token
    std::string to;
    std::string text; // RFC 5322, ready to send
    std::int64_t attempts = 0; // this one included
    std::int64_t expiresAt = 0;
};

struct Dropped {
    std::string id;
    std::int64_t attempts = 0;
};

// Keeps a composed message for `to` until `expiresAtMs`. Recipient and text are sealed: they hold
// a sign-in code, which a copy of the database alone must not give away.
void add(db::Database &db, const SecretBox &secrets, const std::string &to, const std::string &text, std::int64_t nowMs,
    std::int64_t expiresAtMs);

// Claims the message longest due for `leaseMs`, or nothing when none is due. A message that
// cannot be opened (sealed under another key) is deleted on the way.
std::optional<Claimed> claimNext(db::Database &db, const SecretBox &secrets, std::int64_t nowMs, std::int64_t leaseMs);

// Settling a claim: the message is gone (sent, or given up), or waits until `atMs`. False when
// the claim ran out and was taken over meanwhile.
bool remove(db::Database &db, const Claimed &claimed);
bool retryAt(db::Database &db, const Claimed &claimed, std::int64_t atMs);

// Deletes the messages past their time that nobody holds.
std::vector<Dropped> dropExpired(db::Database &db, std::int64_t nowMs);

// When the next message comes due (held ones when their claim runs out); nothing when empty.
std::optional<std::int64_t> nextDueAt(db::Database &db);

} // namespace corvane::mailqueue
