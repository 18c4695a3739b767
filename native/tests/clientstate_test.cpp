/*
 * Checks ClientStateStore through its public calls, on a SQLite file in a directory of the test.
 * The store holds two kinds of state: records, which are JSON values under a key, and a queue of
 * entries told apart by their `id`. The tests write with put, compareAndSet, append or apply and
 * largely compare the answers with what load returns afterwards. A result keeps failure, which
 * carries an error and the field at fault, apart from a success that changed nothing.
 */
#include "clientstatetesting.h"
#include "core/clientstate.h"
#include "logfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>

using namespace corvane;
using corvane::testing::compact;
using corvane::testing::idsOf;
using corvane::testing::json;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {
// Stores opened by one test share one path, so closing one and opening the next shows what reached
// the disk.
class ClientStateTest : public ::testing::Test {
protected:
    QString path() const { return logs.dir.filePath(QStringLiteral("client-state.sqlite")); }
    std::unique_ptr<ClientStateStore> open(ClientStateLimits limits = {})
    {
        return std::make_unique<ClientStateStore>(path(), logs.log, limits);
    }
    static ClientStateSnapshot loaded(ClientStateStore &store)
    {
        auto result = store.load();
        // ASSERT needs a void function, so a failed load is merely recorded here and the caller
        // goes on with result.value. The message is evaluated on failure alone, when there is an
        // error to read.
        EXPECT_TRUE(result.ok()) << result.error->message.toStdString();
        return result.value;
    }
    static QJsonObject entry(const QString &id, int version = 1)
    {
        return QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("version"), version}};
    }

    corvane::testing::LogFixture logs;
};

TEST_F(ClientStateTest, RecordsAndQueueSurviveClosingAndReopening)
{
    {
        // The block ends this store's life before the second one opens the same file.
        auto store = open();
        ASSERT_TRUE(store->put(QStringLiteral("user"), json(R"({"name":"小林","roles":["a","b"]})")).ok());
        ASSERT_TRUE(store->put(QStringLiteral("device"), json(R"("d-1")")).ok());
        ASSERT_TRUE(store->put(QStringLiteral("count"), json("42")).ok());
        ASSERT_TRUE(store->put(QStringLiteral("flag"), json("false")).ok());
        ASSERT_TRUE(store->put(QStringLiteral("gone"), json("[1]")).ok());
        // Putting null deletes the record, which is why `gone` is absent from the snapshot below.
        ASSERT_TRUE(store->put(QStringLiteral("gone"), QJsonValue::Null).ok());
        // Appended against alphabetical order, so that a queue sorted by id would be noticed.
        ASSERT_TRUE(store->append(entry(QStringLiteral("q2"))).value);
        ASSERT_TRUE(store->append(entry(QStringLiteral("q1"))).value);
    }
    auto store = open();
    const ClientStateSnapshot state = loaded(*store);
    EXPECT_EQ(compact(state.records),
        QStringLiteral(R"({"count":42,"device":"d-1","flag":false,"user":{"name":"小林","roles":["a","b"]}})"));
    EXPECT_THAT(idsOf(state.queue), ElementsAre("q2", "q1"));
    EXPECT_FALSE(store->inMemory());
    EXPECT_TRUE(logs.lines().isEmpty());
    // Neither the group nor others may read the file; the mask leaves the owner's bits out of the
    // comparison.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(ClientStateTest, PutReportsWhetherTheStoredStateChanged)
{
    auto store = open();
    EXPECT_TRUE(store->put(QStringLiteral("k"), json(R"({"a":1,"b":2})")).value);
    // Values are compared as JSON, so the order of members makes no difference.
    EXPECT_FALSE(store->put(QStringLiteral("k"), json(R"({"b":2,"a":1})")).value);
    EXPECT_TRUE(store->put(QStringLiteral("k"), json(R"({"a":1})")).value);
    EXPECT_TRUE(store->put(QStringLiteral("k"), QJsonValue::Null).value);
    // The record is already gone, so a second delete changes nothing.
    EXPECT_FALSE(store->put(QStringLiteral("k"), QJsonValue::Null).value);
}

TEST_F(ClientStateTest, GetReadsOneRecordAndNullWhenAbsent)
{
    auto store = open();
    ASSERT_TRUE(store->put(QStringLiteral("sticky:t1"), json(R"({"alwaysOnTop":false,"color":"#FEF9C3"})")).ok());
    const auto kept = store->get(QStringLiteral("sticky:t1"));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(compact(kept.value), QStringLiteral(R"({"alwaysOnTop":false,"color":"#FEF9C3"})"));

    // A missing record is a success with null, not an error. A key beyond the default 256
    // characters, as further down, is an error even when only reading.
    const auto absent = store->get(QStringLiteral("sticky:t2"));
    ASSERT_TRUE(absent.ok());
    EXPECT_TRUE(absent.value.isNull());

    const auto badKey = store->get(QString(300, QLatin1Char('k')));
    ASSERT_FALSE(badKey.ok());
    EXPECT_EQ(badKey.error->field, QStringLiteral("key"));
}

TEST_F(ClientStateTest, CompareAndSetOnlyWhenTheStoredValueIsTheExpectedOne)
{
    // An `expected` of null stands for a record that isn't there, and a `value` of null deletes
    // it.
    struct Case {
        const char *name;
        const char *stored; // nullptr: absent
        const char *expected;
        const char *value;
        bool ok;
        const char *after; // nullptr: absent
    };
    const Case cases[] = {
        {"absent, expected absent", nullptr, "null", R"({"a":1})", true, R"({"a":1})"},
        {"absent, expected a value", nullptr, R"({"a":1})", R"({"a":2})", false, nullptr},
        {"equal", R"({"a":1})", R"({"a":1})", R"({"a":2})", true, R"({"a":2})"},
        {"equal in another key order", R"({"a":1,"b":{"y":2,"x":1}})", R"({"b":{"x":1,"y":2},"a":1})", "3", true, "3"},
        {"different", R"({"a":1})", R"({"a":2})", R"({"a":3})", false, R"({"a":1})"},
        {"present, expected absent", R"({"a":1})", "null", R"({"a":3})", false, R"({"a":1})"},
        {"same number, other type", R"("1")", "1", "2", false, R"("1")"},
        {"delete with null", R"([1,2])", R"([1,2])", "null", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that `k` starts out absent unless the case stores it.
        QTemporaryDir dir;
        ClientStateStore store(dir.filePath(QStringLiteral("s.sqlite")), logs.log);
        if (c.stored)
            ASSERT_TRUE(store.put(QStringLiteral("k"), json(c.stored)).ok());

        const auto result = store.compareAndSet(QStringLiteral("k"), json(c.expected), json(c.value));
        ASSERT_TRUE(result.ok());
        const QJsonValue after = c.after ? json(c.after) : QJsonValue(QJsonValue::Null);
        EXPECT_EQ(result.value.ok, c.ok);
        EXPECT_EQ(compact(result.value.current), compact(after)); // what is stored now, whoever won
        // In this table each success writes a different value, so changed and ok agree; the next
        // test has them differ.
        EXPECT_EQ(result.value.changed, c.ok);
        const QJsonObject records = loaded(store).records;
        // Looks for the key itself, as its value alone would not show a null left behind by a
        // delete.
        EXPECT_EQ(records.contains(QStringLiteral("k")), c.after != nullptr);
        EXPECT_EQ(compact(records.value(QStringLiteral("k"))), compact(after));
    }
}

TEST_F(ClientStateTest, CompareAndSetToTheValueAlreadyThereSucceedsWithoutAChange)
{
    auto store = open();
    ASSERT_TRUE(store->put(QStringLiteral("k"), json("[1]")).ok());
    const auto result = store->compareAndSet(QStringLiteral("k"), json("[1]"), json("[1]"));
    EXPECT_TRUE(result.value.ok);
    EXPECT_FALSE(result.value.changed);
}

TEST_F(ClientStateTest, AppendKeepsOrderAndARetriedAppendNeverDoubles)
{
    auto store = open();
    EXPECT_TRUE(store->append(entry(QStringLiteral("b"))).value);
    EXPECT_TRUE(store->append(entry(QStringLiteral("a"))).value);
    // A repeated id is a success with false: the caller can retry without knowing whether the
    // first attempt arrived.
    const auto retried = store->append(entry(QStringLiteral("b"), 2));
    EXPECT_TRUE(retried.ok());
    EXPECT_FALSE(retried.value);
    EXPECT_TRUE(store->append(entry(QStringLiteral("c"))).value);

    const QJsonArray queue = loaded(*store).queue;
    EXPECT_THAT(idsOf(queue), ElementsAre("b", "a", "c"));
    EXPECT_EQ(queue[0][QStringLiteral("version")].toInt(), 1); // the first one stays
}

TEST_F(ClientStateTest, ApplyRemovesAndReplacesInOneGoKeepingEachEntrysPlace)
{
    auto store = open();
    for (const char *id : {"e1", "e2", "e3", "e4"})
        ASSERT_TRUE(store->append(entry(QString::fromLatin1(id))).value);

    // Ids that aren't queued are passed over: `unknown` removes nothing and the update for `e9`
    // does not add it. Of e1 to e4, e2 goes, e1 and e3 are replaced where they stand and e4 keeps
    // version 1.
    const auto applied = store->apply({QStringLiteral("e2"), QStringLiteral("unknown")},
        {entry(QStringLiteral("e1"), 2), entry(QStringLiteral("e3"), 3), entry(QStringLiteral("e9"), 9)});
    ASSERT_TRUE(applied.ok());
    EXPECT_TRUE(applied.value.queueChanged);
    EXPECT_TRUE(applied.value.keysChanged.isEmpty());
    const QJsonArray queue = loaded(*store).queue;
    EXPECT_EQ(compact(queue),
        QStringLiteral(R"([{"id":"e1","version":2},{"id":"e3","version":3},)"
                       R"({"id":"e4","version":1}])"));

    // Nothing to remove and nothing that differs: no change to tell anyone about.
    const auto idle = store->apply({QStringLiteral("e2")}, {entry(QStringLiteral("e4"))});
    ASSERT_TRUE(idle.ok());
    EXPECT_FALSE(idle.value.changed());
}

TEST_F(ClientStateTest, ApplyPutsRecordsInTheSameCommitAndNamesTheKeysThatChanged)
{
    auto store = open({.maxKeyLength = 8});
    ASSERT_TRUE(store->append(entry(QStringLiteral("e1"))).value);
    ASSERT_TRUE(store->put(QStringLiteral("old"), json("1")).ok());
    ASSERT_TRUE(store->put(QStringLiteral("same"), json("2")).ok());

    // `new` is added, `old` is deleted by its null, and `same` already holds 2, so it is left out
    // of keysChanged.
    const auto applied = store->apply({QStringLiteral("e1")}, {},
        QJsonObject {{"new", json(R"({"id":"s1"})")}, {"old", QJsonValue()}, {"same", json("2")}});
    ASSERT_TRUE(applied.ok());
    EXPECT_TRUE(applied.value.queueChanged);
    EXPECT_THAT(applied.value.keysChanged, UnorderedElementsAre("new", "old"));
    EXPECT_EQ(compact(loaded(*store).records), QStringLiteral(R"({"new":{"id":"s1"},"same":2})"));
    EXPECT_TRUE(loaded(*store).queue.isEmpty());

    // A bad record refuses the whole change, the queue part too.
    ASSERT_TRUE(store->append(entry(QStringLiteral("e2"))).value);
    // Twelve characters against the limit of 8 set above. Removing e2 would be valid alone, so its
    // survival shows that nothing was committed.
    const auto refused = store->apply({QStringLiteral("e2")}, {}, QJsonObject {{"too-long-key", json("1")}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->field, QStringLiteral("records"));
    EXPECT_THAT(idsOf(loaded(*store).queue), ElementsAre("e2"));
}

TEST_F(ClientStateTest, ApplyWithOneBadUpdateChangesNothing)
{
    auto store = open();
    for (const char *id : {"e1", "e2"})
        ASSERT_TRUE(store->append(entry(QString::fromLatin1(id))).value);
    // No id, an empty id, an id that is a number, and no object at all.
    const QJsonValue badUpdates[] = {json(R"({"version":2})"), json(R"({"id":""})"), json(R"({"id":7})"), json("[]")};
    for (const QJsonValue &bad : badUpdates) {
        SCOPED_TRACE(compact(bad).toStdString());
        // The removal of e1 and the good update of e2 come before the bad one; a store that
        // committed them one by one would show it in the queue.
        const auto result = store->apply({QStringLiteral("e1")}, {entry(QStringLiteral("e2"), 2), bad});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->field, QStringLiteral("update"));
        EXPECT_EQ(
            compact(loaded(*store).queue), QStringLiteral(R"([{"id":"e1","version":1},{"id":"e2","version":1}])"));
    }
}

TEST_F(ClientStateTest, RejectsInputBeyondTheLimitsAndKeepsWhatWasThere)
{
    auto store = open({.maxKeyLength = 8, .maxJsonBytes = 24, .maxQueueEntries = 2});
    ASSERT_TRUE(store->put(QStringLiteral("kept"), json("1")).ok());
    const QJsonValue atTheLimit = QStringLiteral("x").repeated(22); // 24 bytes with its quotes
    const QJsonValue overTheLimit = QStringLiteral("x").repeated(23);
    // A key of 8 characters and a value of 24 bytes are both still accepted: the limits are
    // inclusive.
    ASSERT_TRUE(store->put(QStringLiteral("12345678"), atTheLimit).ok());

    struct Case {
        const char *name;
        ClientStateResult<bool> result;
        const char *field;
    };
    // The calls run while this table is built, before the loop looks at a result. Length is
    // counted in UTF-8 bytes, where é takes two, and the long entry comes to 34 bytes as compact
    // JSON.
    const Case cases[] = {
        {"empty key", store->put(QString(), json("1")), "key"},
        {"long key", store->put(QStringLiteral("123456789"), json("1")), "key"},
        {"long value", store->put(QStringLiteral("kept"), overTheLimit), "value"},
        {"value counted in UTF-8 bytes", store->put(QStringLiteral("kept"), json(R"("éééééééééééé")")), "value"},
        {"entry without id", store->append(QJsonObject {{"version", 1}}), "entry"},
        {"entry with an empty id", store->append(QJsonObject {{"id", ""}}), "entry"},
        {"long entry", store->append(QJsonObject {{"id", "e"}, {"text", "over the limit"}}), "entry"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result.ok());
        EXPECT_EQ(c.result.error->field, QString::fromLatin1(c.field));
    }
    // The expected value is right, so the size of the new one is what gets it refused.
    EXPECT_FALSE(store->compareAndSet(QStringLiteral("kept"), json("1"), overTheLimit).ok());
    const QJsonObject records = loaded(*store).records;
    EXPECT_EQ(records.keys(), QStringList({QStringLiteral("12345678"), QStringLiteral("kept")}));
    EXPECT_EQ(records.value(QStringLiteral("kept")), QJsonValue(1));
    EXPECT_TRUE(loaded(*store).queue.isEmpty());
}

TEST_F(ClientStateTest, AFullQueueRefusesNewEntriesButNotRetries)
{
    auto store = open({.maxQueueEntries = 2});
    ASSERT_TRUE(store->append(entry(QStringLiteral("a"))).value);
    ASSERT_TRUE(store->append(entry(QStringLiteral("b"))).value);

    const auto full = store->append(entry(QStringLiteral("c")));
    ASSERT_FALSE(full.ok());
    // The entry is fine and the queue is what stands in the way, so no field is named.
    EXPECT_TRUE(full.error->field.isEmpty());
    EXPECT_EQ(full.error->message, QStringLiteral("offline queue is full (2 entries)"));
    // Room is needed for a new id only, so the retry of `a` gets its usual answer.
    const auto retried = store->append(entry(QStringLiteral("a")));
    EXPECT_TRUE(retried.ok());
    EXPECT_FALSE(retried.value);

    // Removing `a` frees a place, and `c` lines up behind `b`.
    ASSERT_TRUE(store->apply({QStringLiteral("a")}, {}).ok());
    EXPECT_TRUE(store->append(entry(QStringLiteral("c"))).value);
    EXPECT_THAT(idsOf(loaded(*store).queue), ElementsAre("b", "c"));
}

TEST_F(ClientStateTest, DefaultLimitsAreAKeyOf256AndOneMebibyteOfJson)
{
    auto store = open();
    // 1048576 - 2 = 1048574 letters. One more, as in the put of `big`, makes 1048577 bytes and is
    // refused.
    const QString quoted = QStringLiteral("x").repeated(1024 * 1024 - 2); // with its quotes, exactly 1 MiB
    EXPECT_TRUE(store->put(QStringLiteral("k").repeated(256), quoted).ok());
    EXPECT_FALSE(store->put(QStringLiteral("k").repeated(257), 1).ok());
    EXPECT_FALSE(store->put(QStringLiteral("big"), quoted + QLatin1Char('x')).ok());
    // 1024000 letters plus 20 bytes of object around them stay below 1048576. In the append after
    // this the quoted text alone fills the limit, so the object around it goes over.
    EXPECT_TRUE(store->append(QJsonObject {{"id", "e"}, {"text", QStringLiteral("y").repeated(1024 * 1000)}}).ok());
    EXPECT_FALSE(store->append(QJsonObject {{"id", "f"}, {"text", quoted}}).ok());
}
} // namespace
