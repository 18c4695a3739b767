/*
 * Exercises the database layer on SQLite: bound parameters, nested transactions, migrations, the
 * connection pool, and two text functions that rewrite placeholders and choose an engine. Fixture
 * tests each start from an empty items table, while the migration and pool tests open databases of
 * their own. An in-memory database lives only as long as its connection, so a table that survives
 * or vanishes tells whether the pool handed back the same one. No PostgreSQL server is needed,
 * since the PostgreSQL cases look only at text.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Migrations.h"
#include "db/Pool.h"
#include "db/Transaction.h"

namespace corvane::db {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so rows never carry over from one test to the
    // next.
    Database db {":memory:"};

    void SetUp() override { db.execScript("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"); }

    std::int64_t count()
    {
        auto stmt = db.prepare("SELECT COUNT(*) FROM items");
        stmt.step();
        return stmt.getInt(0);
    }
};

TEST_F(DatabaseTest, BoundTextIsDataNotSql)
{
    // Spliced into the statement, the quote and parenthesis would close the VALUES list and let
    // the DROP run. Bound, the text has to come back unchanged, from a table that still exists.
    const std::string hostile = "x'); DROP TABLE items; --";
    db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, hostile).run();
    auto stmt = db.prepare("SELECT name FROM items");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.getText(0), hostile);
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted)
{
    {
        // The scope ends without commit(), so the destructor has to undo the insert.
        Transaction tx(db);
        db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "lost").run();
    }
    EXPECT_EQ(count(), 0);
    {
        Transaction tx(db);
        db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "kept").run();
        tx.commit();
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabaseTest, InnerRollbackKeepsOuterWork)
{
    Transaction outer(db);
    db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "outer").run();
    {
        // Ends uncommitted while outer is still open, so it may undo only its own insert: two rows
        // go in and one is left after the outer commit.
        Transaction inner(db);
        db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "inner").run();
    }
    outer.commit();
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabaseTest, ExceptionInsideTransactionLeavesNothing)
{
    // The second insert throws before commit() is reached; unwinding destroys tx, which has to
    // take the valid first row with it.
    EXPECT_THROW(
        {
            Transaction tx(db);
            db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "first").run();
            db.prepare("INSERT INTO items (name) VALUES (NULL)").run(); // NOT NULL violation
            tx.commit();
        },
        DbError);
    EXPECT_EQ(count(), 0);
}

TEST_F(DatabaseTest, SameStatementUsableWhileAnotherCopyIsStepping)
{
    db.prepare("INSERT INTO items (name) VALUES ('a'), ('b')").run();
    auto outer = db.prepare("SELECT name FROM items ORDER BY id");
    ASSERT_TRUE(outer.step());
    // The same SQL prepared while outer stands on 'a' needs a cursor of its own: inner starts at
    // 'a', and outer still moves on to 'b'.
    auto inner = db.prepare("SELECT name FROM items ORDER BY id");
    ASSERT_TRUE(inner.step());
    EXPECT_EQ(inner.getText(0), "a");
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.getText(0), "b");
}

TEST(MigrationTest, AppliesOnceAndEnforcesForeignKeys)
{
    Database db(":memory:");
    const int version = migrate(db);
    EXPECT_GT(version, 0);
    EXPECT_EQ(migrate(db), version);
    // The user 'nobody' was never inserted, so the foreign key has to refuse the session. SQLite
    // by default leaves foreign keys unchecked until the connection turns them on.
    EXPECT_THROW(
        db.prepare("INSERT INTO sessions (id, user_id, access_hash, access_expires_at, refresh_hash, "
                   "refresh_expires_at, created_at, last_used_at) VALUES ('s', 'nobody', 'a', 0, 'r', 0, '', 0)")
            .run(),
        DbError);
    auto check = db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.getText(0), "ok");
}

TEST(PostgresPlaceholderTest, QuestionMarksBecomeNumberedOutsideQuotedText)
{
    struct Case {
        const char *sqlite;
        const char *postgres;
    };
    // Bare marks are numbered from $1 in order, and a repeated ?2 stays $2 both times. The doubled
    // quote in 'it''s ?' does not end the literal, and the -- comment ends at the newline, so the
    // mark after it becomes $2.
    const Case cases[] = {
        {"SELECT a FROM t WHERE b = ? AND c = ?", "SELECT a FROM t WHERE b = $1 AND c = $2"},
        {"WHERE ?1 = '' OR x LIKE ?2 OR y LIKE ?2 LIMIT ?3", "WHERE $1 = '' OR x LIKE $2 OR y LIKE $2 LIMIT $3"},
        {"SELECT '?', \"who?\" FROM t WHERE a = ?", "SELECT '?', \"who?\" FROM t WHERE a = $1"},
        {"SELECT 'it''s ?' WHERE a = ? -- really?\nAND b = ?", "SELECT 'it''s ?' WHERE a = $1 -- really?\nAND b = $2"},
        {"SELECT 1", "SELECT 1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(toPostgresPlaceholders(c.sqlite), c.postgres) << c.sqlite;
    }
}

TEST(DatabaseTargetTest, ChoosesTheEngineByTheTextsForm)
{
    EXPECT_EQ(DatabaseTarget::parse("postgresql://u@h/db").kind, EngineKind::Postgres);
    EXPECT_EQ(DatabaseTarget::parse("postgres://u@h/db").kind, EngineKind::Postgres);
    EXPECT_EQ(DatabaseTarget::parse("sqlite:/a/b.db").location, "/a/b.db");
    EXPECT_EQ(DatabaseTarget::parse("sqlite:///a/b.db").location, "/a/b.db");
    EXPECT_EQ(DatabaseTarget::parse("rel/c.db").kind, EngineKind::Sqlite);
    EXPECT_THROW(DatabaseTarget::parse("sqlite:"), DbError);
}

TEST(PoolTest, HandsOutAtMostItsSizeAndReusesWhatComesBack)
{
    Pool pool(DatabaseTarget::parse(":memory:"), 4);
    EXPECT_EQ(pool.size(), 1U); // SQLite has one writer
    {
        auto lease = pool.acquire();
        lease->execScript("CREATE TABLE kept (x INTEGER)");
        // The only connection is out on lease, so this waits its 20 ms and throws.
        EXPECT_THROW(pool.acquire(std::chrono::milliseconds(20)), DbError);
    }
    auto again = pool.acquire();
    EXPECT_NO_THROW(again->prepare("SELECT COUNT(*) FROM kept").step()); // the same connection came back
    EXPECT_EQ(pool.opened(), 1U);
}

TEST(PoolTest, AWaitingHolderGetsTheConnectionWhenItIsGivenBack)
{
    Pool pool(DatabaseTarget::parse(":memory:"), 1);
    // Held by pointer so that reset() can give the lease back at a chosen moment, while the waiter
    // is blocked.
    auto first = std::make_unique<Pool::Lease>(pool.acquire());
    std::atomic<bool> got = false;
    std::thread waiter([&] {
        auto lease = pool.acquire(std::chrono::seconds(5));
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    first.reset();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(PoolTest, AConnectionLeftInsideATransactionIsNotHandedOutAgain)
{
    Pool pool(DatabaseTarget::parse(":memory:"), 1);
    {
        auto lease = pool.acquire();
        lease->execScript("CREATE TABLE t (x INTEGER)");
        // Handing this connection on would put the next holder's statements inside a transaction
        // it never began.
        lease->begin(); // never finished, as after a crash in a handler
    }
    auto fresh = pool.acquire();
    EXPECT_EQ(fresh->transactionDepth(), 0);
    // A new connection: the in-memory table of the dropped one is gone.
    EXPECT_THROW(fresh->prepare("SELECT x FROM t"), DbError);
}

} // namespace
} // namespace corvane::db
