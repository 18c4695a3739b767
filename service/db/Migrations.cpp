/*
 * Brings a database to the newest schema by running numbered SQL steps in order. migrate() picks
 * the path by engine: SQLite runs kSqlite and keeps its version in the file's user_version,
 * PostgreSQL runs the list from postgresMigrations() and keeps its version in a schema_version
 * table, under an advisory lock. On both paths a step and its new version number commit in one
 * transaction, so a run that failed resumes at the failed step. Later steps alter tables of
 * earlier ones (step 5 adds columns to a table of step 1), so their order is fixed.
 */
#include "db/Migrations.h"

#include <array>
#include <string>

#include "db/Schemas.h"
#include "db/Transaction.h"

namespace corvane::db {

namespace {

// Append only: a released migration never changes, the next one fixes it.
constexpr std::array<const char *, 11> kSqlite = {
    // 1: accounts and sign-in
    R"SQL(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  role TEXT NOT NULL,
  email TEXT UNIQUE,
  nickname TEXT,
  avatar TEXT,
  password_hash TEXT,
  device_id TEXT,
  push_enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX users_guest_device ON users(device_id) WHERE role = 'GUEST';

CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT,
  device_name TEXT NOT NULL DEFAULT '',
  access_hash TEXT NOT NULL UNIQUE,
  access_expires_at INTEGER NOT NULL,
  refresh_hash TEXT NOT NULL UNIQUE,
  refresh_expires_at INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  last_used_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);

-- Refresh tokens that were already rotated: presenting one again revokes its session.
CREATE TABLE used_refresh_tokens (
  hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);

CREATE TABLE email_codes (
  email TEXT PRIMARY KEY,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  sent_at INTEGER NOT NULL,
  failed_attempts INTEGER NOT NULL DEFAULT 0
);
)SQL",
    // 2: tasks and everything hanging off them
    R"SQL(
CREATE TABLE task_lists (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  sort_order REAL NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX task_lists_user ON task_lists(user_id, sort_order);

CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  description TEXT,
  start_date TEXT,
  due_date TEXT,
  duration INTEGER,
  all_day INTEGER NOT NULL DEFAULT 0,
  importance TEXT NOT NULL DEFAULT 'medium',
  task_state TEXT NOT NULL DEFAULT 'todo',
  recurrence_rule TEXT,
  recurrence_end TEXT,
  recurrence_count INTEGER,
  countdown_type TEXT,
  countdown_enabled INTEGER NOT NULL DEFAULT 0,
  checklist TEXT,
  progress INTEGER NOT NULL DEFAULT 0,
  is_pinned INTEGER NOT NULL DEFAULT 0,
  tags TEXT NOT NULL DEFAULT '[]',
  sort_order REAL NOT NULL DEFAULT 0,
  parent_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  list_id TEXT REFERENCES task_lists(id) ON DELETE SET NULL,
  completed_at TEXT,
  deleted_at TEXT,
  ai_generated INTEGER NOT NULL DEFAULT 0,
  ai_metadata TEXT,
  source TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX tasks_user_live ON tasks(user_id, deleted_at, sort_order, created_at);
CREATE INDEX tasks_user_order ON tasks(user_id, sort_order);

CREATE TABLE task_instances (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  day_key TEXT NOT NULL,
  scheduled_date TEXT NOT NULL,
  completed_at TEXT,
  skipped INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  UNIQUE (task_id, day_key)
);

CREATE TABLE reminders (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  offset_minutes INTEGER NOT NULL,
  channel TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 1,
  triggered_at TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX reminders_pending ON reminders(is_active, triggered_at);

CREATE TABLE task_dependencies (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  depends_on_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  UNIQUE (task_id, depends_on_id)
);
)SQL",
    // 3: focus sessions, notifications, exactly-once writes
    R"SQL(
CREATE TABLE pomodoros (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  duration INTEGER NOT NULL,
  started_at TEXT NOT NULL,
  completed_at TEXT
);

CREATE TABLE notifications (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  is_read INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX notifications_user ON notifications(user_id, created_at);

CREATE TABLE idempotency_keys (
  user_id TEXT NOT NULL,
  key TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  status INTEGER NOT NULL,
  response TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, key)
);
CREATE INDEX idempotency_age ON idempotency_keys(created_at);
)SQL",
    // 4: sign-in by WeChat
    R"SQL(
-- provider_user_id: the unionid when WeChat gives one, else the openid.
CREATE TABLE wechat_identities (
  provider_user_id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  openid TEXT NOT NULL,
  unionid TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX wechat_identities_openid ON wechat_identities(openid);
CREATE INDEX wechat_identities_user ON wechat_identities(user_id);

-- Codes of the development stand-in for WeChat's authorisation page.
CREATE TABLE wechat_dev_codes (
  code_hash TEXT PRIMARY KEY,
  openid TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
)SQL",
    // 5: limits that survive a restart, renewals that may repeat, assistant preferences
    R"SQL(
CREATE TABLE sign_in_failures (
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  last_failure_at INTEGER NOT NULL,
  retry_at INTEGER NOT NULL
);

CREATE TABLE rate_events (
  key TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX rate_events_key ON rate_events(key, at);
CREATE INDEX rate_events_age ON rate_events(at);

-- The pair a rotation answered, sealed with a key only the rotated token gives, so that a
-- repeated renewal within a few seconds gets the same pair back.
ALTER TABLE used_refresh_tokens ADD COLUMN rotated_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE used_refresh_tokens ADD COLUMN sealed_pair TEXT;

CREATE TABLE ai_preferences (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  chronotype TEXT NOT NULL,
  energy_slots TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)SQL",
    // 6: administration: legal document versions, model providers, audit log
    R"SQL(
CREATE TABLE legal_documents (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL CHECK (type IN ('privacy', 'terms')),
  version TEXT NOT NULL,
  content TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  UNIQUE (type, version)
);
CREATE UNIQUE INDEX legal_documents_in_force ON legal_documents(type) WHERE is_active = 1;

-- kind 'llm' or 'speech'. The API key only sealed with the service's key file; api_key_hint
-- is the masked form the API answers.
CREATE TABLE model_providers (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('llm', 'speech')),
  name TEXT NOT NULL,
  provider TEXT NOT NULL,
  base_url TEXT NOT NULL DEFAULT '',
  api_key_sealed TEXT NOT NULL,
  api_key_hint TEXT NOT NULL,
  model TEXT NOT NULL,
  temperature REAL,
  max_tokens INTEGER,
  is_default INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX model_providers_default ON model_providers(kind) WHERE is_default = 1;

-- No foreign key: the record outlives the account that acted. actor_id is null for the
-- service's command line.
CREATE TABLE admin_audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  actor_id TEXT,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target_type TEXT NOT NULL,
  target_id TEXT,
  detail TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)SQL",
    // 7: what instances sharing one database must also share
    R"SQL(
-- Bumped after each write of an account, so every instance knows when the task-list answers
-- it keeps for that account are stale.
ALTER TABLE users ADD COLUMN data_version INTEGER NOT NULL DEFAULT 0;

-- Uploaded avatars, where they live in the database (PostgreSQL); an embedded service keeps
-- them as files beside it.
CREATE TABLE avatars (
  name TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  data BLOB NOT NULL,
  created_at TEXT NOT NULL
);
)SQL",
    // 8: walking a large account page after page
    R"SQL(
-- The keyset walks over the live tasks, open or done, by creation: each page starts where the
-- last ended instead of sorting the whole account again.
CREATE INDEX tasks_user_walk ON tasks(user_id, deleted_at, task_state, created_at, id);
)SQL",
    // 9: what changed in an account, for its live event streams
    R"SQL(
-- AUTOINCREMENT: an id is never handed out twice, not even after the newest rows were pruned.
-- data is the event's JSON object without its version (the id).
CREATE TABLE account_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  data TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX account_events_user ON account_events(user_id, id);
CREATE INDEX account_events_age ON account_events(created_at);

-- The newest id pruned from the account: a stream resuming from below it has missed events.
ALTER TABLE users ADD COLUMN event_floor INTEGER NOT NULL DEFAULT 0;
)SQL",
    // 10: mail waiting for delivery
    R"SQL(
-- Each row is one message for SMTP, deleted once it is sent, refused for good or too old to be
-- of use. Recipient and text are sealed with the service's key (they hold a sign-in code).
-- next_attempt_at is also the claim: an instance sending a message moves it past its lease.
CREATE TABLE mail_queue (
  id TEXT PRIMARY KEY,
  message_sealed TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  next_attempt_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  claim TEXT
);
CREATE INDEX mail_queue_due ON mail_queue(next_attempt_at);
)SQL",
    // 11: finding guest accounts that were never used
    R"SQL(
CREATE INDEX users_guest_age ON users(created_at) WHERE role = 'GUEST';
CREATE INDEX pomodoros_user ON pomodoros(user_id);
)SQL",
};

int userVersion(Database &db)
{
    auto stmt = db.prepare("PRAGMA user_version");
    stmt.step();
    return static_cast<int>(stmt.getInt(0));
}

// Runs the steps above the stored version and returns the version reached. A database at 9 gets
// next = 10 and 11, taken from kSqlite[9] and kSqlite[10], and ends at 11. One already at 11, or
// at a higher number than this list knows, skips the loop and gets its own version back unchanged.
int migrateSqlite(Database &db)
{
    int version = userVersion(db);
    for (int next = version + 1; next <= static_cast<int>(kSqlite.size()); ++next) {
        Transaction tx(db);
        // The list counts from 0 and versions from 1, hence next - 1. The scripts create tables
        // and indexes without IF NOT EXISTS, so a step that ran twice would fail on the first
        // thing it finds already there.
        db.execScript(kSqlite[static_cast<std::size_t>(next - 1)]);
        // PRAGMA takes no parameters; the value is our own loop counter.
        db.execScript("PRAGMA user_version = " + std::to_string(next));
        // user_version is part of the database and rolls back with it, so the script and its
        // number become permanent together. Were the number written after the commit, a crash in
        // between would leave the step done but not counted.
        tx.commit();
        version = next;
    }
    return version;
}

// Instances starting together take turns: the first migrates, the others find it done.
constexpr std::int64_t kMigrationLock = 0x636f7276616e65; // "corvane"

// The same loop as for SQLite, wrapped in a session-level advisory lock. The lock has to span
// several transactions, since each step commits by itself; a transaction-level lock would be
// dropped at the first commit. The version is read only once the lock is held, so an instance that
// waited sees the steps another one applied and does not repeat them.
int migratePostgres(Database &db)
{
    // Blocks until the holder unlocks or its session ends. The server frees a session's advisory
    // locks when the connection closes, so an instance that died halfway does not keep the others
    // out for good.
    db.prepare("SELECT pg_advisory_lock(?)").bind(1, kMigrationLock).run();
    try {
        // Has to come after the lock: in PostgreSQL two sessions running CREATE TABLE IF NOT
        // EXISTS at the same moment can both find the table missing, and one of them then fails.
        db.execScript("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
        int version = 0;
        {
            // MAX over an empty table is one row holding NULL, which COALESCE turns into 0. A new
            // database therefore starts at step 1, and step() has a row to read in either case.
            auto stmt = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
            stmt.step();
            version = static_cast<int>(stmt.getInt(0));
        }
        const auto steps = postgresMigrations();
        for (int next = version + 1; next <= static_cast<int>(steps.size()); ++next) {
            Transaction tx(db);
            db.execScript(steps[static_cast<std::size_t>(next - 1)]);
            // Delete and insert replace the single row instead of adding one per step; on a new
            // database the delete removes nothing. Both belong to the step's transaction, so other
            // sessions see the old number with the old schema or the new number with the new one.
            db.prepare("DELETE FROM schema_version").run();
            db.prepare("INSERT INTO schema_version (version) VALUES (?)").bind(1, next).run();
            tx.commit();
            version = next;
        }
        // Committing does not free a session-level lock, so without this a connection that stays
        // open would keep other instances waiting for as long as it lives.
        db.prepare("SELECT pg_advisory_unlock(?)").bind(1, kMigrationLock).run();
        return version;
    } catch (...) {
        // Unwinding has destroyed tx before this handler starts, so the unlock is sent after the
        // failed step's transaction object is gone. A failing unlock is swallowed: on a lost
        // connection it cannot succeed, and the lock ends with the session anyway. The caller gets
        // the first exception, which tells what went wrong.
        try {
            db.prepare("SELECT pg_advisory_unlock(?)").bind(1, kMigrationLock).run();
        } catch (...) { }
        throw;
    }
}

} // namespace

int migrate(Database &db)
{
    return db.isPostgres() ? migratePostgres(db) : migrateSqlite(db);
}

// Counted from kSqlite for both engines, although PostgreSQL runs the list from
// postgresMigrations(). A new step has to go into both lists under the same number, or this value
// and what migrate() returns for PostgreSQL would differ.
int schemaVersion()
{
    // Stops the build when the length of the list changes, so adding step 12 means raising this
    // number as well.
    static_assert(kSqlite.size() == 11);
    return static_cast<int>(kSqlite.size());
}

} // namespace corvane::db
