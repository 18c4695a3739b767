#include <gtest/gtest.h>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Migrations.h"
#include "db/Transaction.h"

namespace corvane::db {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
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
    const std::string hostile = "x'); DROP TABLE items; --";
    db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, hostile).run();
    auto stmt = db.prepare("SELECT name FROM items");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.getText(0), hostile);
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted)
{
    {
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
        Transaction inner(db);
        db.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "inner").run();
    }
    outer.commit();
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabaseTest, ExceptionInsideTransactionLeavesNothing)
{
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
    EXPECT_THROW(
        db.prepare("INSERT INTO sessions (id, user_id, access_hash, access_expires_at, refresh_hash, "
                   "refresh_expires_at, created_at, last_used_at) VALUES ('s', 'nobody', 'a', 0, 'r', 0, '', 0)")
            .run(),
        DbError);
    auto check = db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.getText(0), "ok");
}

} // namespace
} // namespace corvane::db
