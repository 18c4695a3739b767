/*
 * Keeps outgoing messages as sealed rows of mail_queue and lends them out one at a time under a
 * lease. A row is due once next_attempt_at has passed: add makes it due at once, claimNext moves
 * that time past the lease and stamps a random token, and remove or retryAt settle the row only
 * while the token still stands. A lease that runs out needs no cleanup, since the row simply falls
 * due again.
 */
#include "domain/kernel/MailQueue.h"

#include <iostream>

#include "db/Database.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/SecretBox.h"

namespace corvane::mailqueue {

namespace {

// Looked at per pass; the rest wait for the next one.
constexpr int kCandidates = 8;

} // namespace

void add(db::Database &db, const SecretBox &secrets, const std::string &to, const std::string &text, std::int64_t nowMs,
    std::int64_t expiresAtMs)
{
    // Recipient and text are sealed as one string and split again at the first newline in
    // claimNext, so `to` must not contain a newline; the text may.
    db.prepare("INSERT INTO mail_queue (id, message_sealed, created_at, expires_at, next_attempt_at, attempts) "
               "VALUES (?, ?, ?, ?, ?, 0)")
        .bind(1, crypto::newId())
        .bind(2, secrets.seal(to + "\n" + text))
        .bind(3, nowMs)
        .bind(4, expiresAtMs)
        .bind(5, nowMs)
        .run();
}

std::optional<Claimed> claimNext(db::Database &db, const SecretBox &secrets, std::int64_t nowMs, std::int64_t leaseMs)
{
    // The ids are read out and the statement is gone before the first UPDATE, so no read of the
    // table is open while its rows change.
    std::vector<std::string> due;
    {
        auto stmt = db.prepare("SELECT id FROM mail_queue WHERE next_attempt_at <= ? AND expires_at > ? "
                               "ORDER BY next_attempt_at, id LIMIT ?");
        stmt.bind(1, nowMs).bind(2, nowMs).bind(3, kCandidates);
        while (stmt.step()) {
            due.push_back(stmt.getText(0));
        }
    }
    for (const auto &id : due) {
        const std::string claim = crypto::randomHex(16);
        // Moving the due time past the lease is the claim: an instance that read the same row
        // finds it no longer due and leaves it.
        db.prepare("UPDATE mail_queue SET claim = ?, next_attempt_at = ?, attempts = attempts + 1 "
                   "WHERE id = ? AND next_attempt_at <= ? AND expires_at > ?")
            .bind(1, claim)
            .bind(2, nowMs + leaseMs)
            .bind(3, id)
            .bind(4, nowMs)
            .bind(5, nowMs)
            .run();
        if (db.changes() == 0) {
            continue;
        }
        // Read back by token, so attempts already counts this claim: 1 the first time.
        auto row = db.prepare("SELECT message_sealed, attempts, expires_at FROM mail_queue WHERE id = ? AND claim = ?");
        row.bind(1, id).bind(2, claim);
        if (!row.step()) {
            continue;
        }
        // A failed open and a missing newline both end up as npos, so one test covers them.
        const auto opened = secrets.open(row.getView(0));
        const auto newline = opened ? opened->find('\n') : std::string::npos;
        if (newline == std::string::npos) {
            db.prepare("DELETE FROM mail_queue WHERE id = ?").bind(1, id).run();
            std::cerr << "corvane-service: mail " << id
                      << " dropped: it was sealed under another key than this instance's --secret-key-file"
                      << std::endl;
            continue;
        }
        return Claimed {
            id, claim, opened->substr(0, newline), opened->substr(newline + 1), row.getInt(1), row.getInt(2)};
    }
    return std::nullopt;
}

bool remove(db::Database &db, const Claimed &claimed)
{
    db.prepare("DELETE FROM mail_queue WHERE id = ? AND claim = ?").bind(1, claimed.id).bind(2, claimed.claim).run();
    return db.changes() > 0;
}

bool retryAt(db::Database &db, const Claimed &claimed, std::int64_t atMs)
{
    // Clearing the token spends the claim: settling it a second time changes no row and returns
    // false. With `atMs` at or past expires_at the message is never claimed again and is left to
    // dropExpired.
    db.prepare("UPDATE mail_queue SET claim = NULL, next_attempt_at = ? WHERE id = ? AND claim = ?")
        .bind(1, atMs)
        .bind(2, claimed.id)
        .bind(3, claimed.claim)
        .run();
    return db.changes() > 0;
}

std::vector<Dropped> dropExpired(db::Database &db, std::int64_t nowMs)
{
    std::vector<Dropped> expired;
    {
        // A held message has its next_attempt_at in the future, so it survives its expiry until
        // the lease ends.
        auto stmt = db.prepare("SELECT id, attempts FROM mail_queue WHERE expires_at <= ? AND next_attempt_at <= ?");
        stmt.bind(1, nowMs).bind(2, nowMs);
        while (stmt.step()) {
            expired.push_back({stmt.getText(0), stmt.getInt(1)});
        }
    }
    std::vector<Dropped> dropped;
    for (auto &mail : expired) {
        // Unless another instance claimed it in between.
        db.prepare("DELETE FROM mail_queue WHERE id = ? AND next_attempt_at <= ?")
            .bind(1, mail.id)
            .bind(2, nowMs)
            .run();
        if (db.changes() > 0) {
            dropped.push_back(std::move(mail));
        }
    }
    return dropped;
}

std::optional<std::int64_t> nextDueAt(db::Database &db)
{
    // MIN over an empty table still yields one row, holding NULL.
    auto stmt = db.prepare("SELECT MIN(next_attempt_at) FROM mail_queue");
    if (!stmt.step() || stmt.isNull(0)) {
        return std::nullopt;
    }
    return stmt.getInt(0);
}

} // namespace corvane::mailqueue
