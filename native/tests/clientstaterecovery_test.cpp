/*
 * Checks what ClientStateStore does when its file is damaged, too new, impossible to create, cut
 * off mid-write or shared by two writers. The tests prepare the files, open a store on them and
 * look at what load returns, which files are there afterwards and what was logged. A damaged
 * database is set aside and replaced, a newer one is left untouched while the state lives in
 * memory, and a torn log loses just the commit that was torn.
 */
#include "clientstatetesting.h"
#include "core/clientstate.h"
#include "logfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtEndian>

#include <functional>
#include <thread>

using namespace corvane;
using corvane::testing::idsOf;
using corvane::testing::LogFixture;
using corvane::testing::toStd;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;

namespace {
const QString kName = QStringLiteral("client-state.sqlite");

// ASSERT leaves this helper, not the test that called it, so a failed write is reported but the
// test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that can't be opened reads as empty, the same as one of no length.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject entry(const QString &id)
{
    return QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("op"), QStringLiteral("update-task")}};
}

// Prefix `e` and count 3 give e0, e1, e2.
QStringList numberedIds(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << prefix + QString::number(i);
    return ids;
}

// A database of ours, checkpointed into one file, with enough in it to span many pages.
QByteArray wellFilledDatabase()
{
    QTemporaryDir dir;
    LogFixture logs;
    {
        // Closing the store moves its log into the main file, so the bytes are read after this
        // block and not inside it.
        ClientStateStore store(dir.filePath(kName), logs.log);
        for (const QString &id : numberedIds(QStringLiteral("e"), 60))
            store.append(QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("text"), QString(900, u'x')}});
    }
    return readFile(dir.filePath(kName));
}

TEST(ClientStateRecoveryTest, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    struct Case {
        const char *name;
        QByteArray database;
        QByteArray wal; // empty: none
        bool corrupt;
    };
    const QByteArray filled = wellFilledDatabase();
    // More than 16 pages of 4096 bytes, so the half kept by the truncated case still starts like a
    // database but lacks pages it needs.
    ASSERT_GT(filled.size(), 16 * 4096);
    // SQLite takes a file of no length for a new database, so that case is neither moved nor
    // logged.
    const Case cases[] = {
        {"garbage", QByteArray("this is no database. ").repeated(500), QByteArray("nor a log").repeated(50), true},
        {"truncated database", filled.left(filled.size() / 2), {}, true},
        {"zero-length file", QByteArray(""), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture logs;
        const QDir dir(logs.dir.path());
        const QString path = dir.filePath(kName);
        // A neighbour in the same directory that the recovery must leave alone.
        writeFile(dir.filePath(QStringLiteral("secrets.json")), R"({"access":"kept"})");
        writeFile(path, c.database);
        if (!c.wal.isEmpty())
            writeFile(path + QStringLiteral("-wal"), c.wal);

        {
            ClientStateStore store(path, logs.log);
            EXPECT_FALSE(store.inMemory());
            const auto loaded = store.load();
            ASSERT_TRUE(loaded.ok());
            EXPECT_TRUE(loaded.value.records.isEmpty());
            EXPECT_TRUE(loaded.value.queue.isEmpty());
            ASSERT_TRUE(store.put(QStringLiteral("device"), QStringLiteral("d-1")).ok());
        }

        const QStringList aside = dir.entryList({kName + QStringLiteral(".corrupt-*")}, QDir::Files);
        if (c.corrupt) {
            // The file and whatever SQLite keeps beside it, under one stamped name.
            const QRegularExpression asideName(
                QStringLiteral(R"(^client-state\.sqlite\.corrupt-\d{8}-\d{6}(-wal|-shm)?$)"));
            ASSERT_FALSE(aside.isEmpty());
            // filter keeps the matching names; getting the whole list back means that each one
            // matches.
            EXPECT_EQ(aside.filter(asideName), aside);
            // The list is sorted by name and the main file's name is a prefix of the other two, so
            // it comes first.
            EXPECT_EQ(readFile(dir.filePath(aside[0])), c.database); // kept as it was found
            if (!c.wal.isEmpty())
                EXPECT_EQ(readFile(dir.filePath(aside[0] + QStringLiteral("-wal"))), c.wal);
            EXPECT_THAT(toStd(logs.messages()),
                ElementsAre(AllOf(StartsWith("[WARN] client state: "), HasSubstr(aside[0].toStdString()),
                    HasSubstr("started empty"))));
        } else {
            EXPECT_THAT(aside, IsEmpty());
            EXPECT_THAT(logs.messages(), IsEmpty());
        }
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("secrets.json"))), QByteArray(R"({"access":"kept"})"));
        // Whatever is left after taking out the names that belong here would be a stray file,
        // hidden ones included.
        QStringList others = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        others.removeIf([&](const QString &name) {
            return name.startsWith(kName) || name == QStringLiteral("secrets.json")
                || name == QStringLiteral("corvane-debug.log");
        });
        EXPECT_THAT(others, IsEmpty());

        // The fresh file is a proper one: what was written is there next time, without a word.
        const qsizetype linesBefore = logs.lines().size();
        ClientStateStore again(path, logs.log);
        EXPECT_EQ(again.load().value.records.value(QStringLiteral("device")), QJsonValue(QStringLiteral("d-1")));
        // The log still holds the warning of the first opening in the corrupt cases, so the count
        // is compared and not emptiness.
        EXPECT_EQ(logs.lines().size(), linesBefore);
    }
}

TEST(ClientStateRecoveryTest, AFileOfANewerVersionIsLeftAloneAndTheRunKeepsStateInMemory)
{
    LogFixture logs;
    const QString path = logs.dir.filePath(kName);
    {
        ClientStateStore store(path, logs.log);
        ASSERT_TRUE(store.put(QStringLiteral("user"), QStringLiteral("someone")).ok());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        // Raises the version in the file without the store, as a later program would have left it.
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7")));
        db.close();
    }
    // Qt wants the handles of a connection gone before it is removed, hence the block above.
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    // Taken after the version was raised; the run below must leave these bytes as they are.
    const QByteArray before = readFile(path);

    {
        ClientStateStore store(path, logs.log);
        EXPECT_TRUE(store.inMemory());
        EXPECT_TRUE(store.load().value.records.isEmpty());
        EXPECT_TRUE(store.put(QStringLiteral("user"), QStringLiteral("for this run")).ok());
        EXPECT_EQ(store.load().value.records.value(QStringLiteral("user")), QJsonValue(QStringLiteral("for this run")));
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_THAT(QDir(logs.dir.path()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files), IsEmpty());
    EXPECT_THAT(toStd(logs.messages()),
        ElementsAre(AllOf(HasSubstr("newer version"), HasSubstr("keeping it in memory for this run"))));
}

TEST(ClientStateRecoveryTest, WhereNoFileCanBeMadeTheStateLivesInMemoryForTheRun)
{
    LogFixture logs;
    // A path that runs through a plain file can't be opened, whatever rights the test runs with.
    const QString blocker = logs.dir.filePath(QStringLiteral("not-a-directory"));
    writeFile(blocker, "a file where the data directory should be");

    ClientStateStore store(blocker + QLatin1Char('/') + kName, logs.log);
    EXPECT_TRUE(store.inMemory());
    ASSERT_TRUE(store.append(entry(QStringLiteral("a"))).value);
    ASSERT_TRUE(store.put(QStringLiteral("k"), 1).ok());
    const auto loaded = store.load();
    EXPECT_THAT(idsOf(loaded.value.queue), ElementsAre("a"));
    EXPECT_EQ(loaded.value.records.value(QStringLiteral("k")), QJsonValue(1));
    EXPECT_EQ(readFile(blocker), QByteArray("a file where the data directory should be"));
    EXPECT_THAT(toStd(logs.messages()),
        ElementsAre(
            AllOf(StartsWith("[WARN] client state: cannot open "), HasSubstr("keeping it in memory for this run"))));
}

// The process dies mid-commit: the copy of its files is what the next start finds.
TEST(ClientStateRecoveryTest, ATornWriteKeepsEveryCommitBeforeIt)
{
    LogFixture logs;
    const QString path = logs.dir.filePath(kName);
    ClientStateStore writer(path, logs.log);
    ASSERT_TRUE(writer.put(QStringLiteral("user"), QStringLiteral("someone")).ok());
    const QStringList ids = numberedIds(QStringLiteral("e"), 40);
    for (const QString &id : ids)
        ASSERT_TRUE(writer.append(entry(id)).value);
    // Taken while the writer is open, so nothing has been checkpointed out of the log.
    const QByteArray database = readFile(path);
    const QByteArray wal = readFile(path + QStringLiteral("-wal"));
    ASSERT_GE(wal.size(), 32);
    // The log is a 32-byte header followed by frames, each a 24-byte header and one page; the page
    // size stands at offset 8. Pages of 4096 bytes make frames of 4120.
    const qsizetype frameSize = 24 + qFromBigEndian<quint32>(wal.constData() + 8);
    ASSERT_EQ((wal.size() - 32) % frameSize, 0);
    // The put and the 40 appends each write at least one frame, so fewer than 41 would mean that
    // some had left the log.
    ASSERT_GT((wal.size() - 32) / frameSize, 40);

    QByteArray scribbled = wal;
    // Starts half a frame before the end and stays inside the last frame, so the length of the log
    // does not change.
    scribbled.replace(wal.size() - frameSize / 2, 64, QByteArray(64, '\x5a'));
    struct Case {
        const char *name;
        QByteArray wal;
        qsizetype kept;
    };
    // The last frame belongs to the append of e39. Damage to it undoes that commit and leaves e0
    // to e38, 39 entries; garbage behind it costs nothing, so all 40 stay.
    const Case cases[] = {
        {"cut in the middle of its last frame", wal.left(wal.size() - frameSize / 2), 39},
        {"last frame scribbled over", scribbled, 39},
        {"garbage after the last frame", wal + QByteArray("\x37\x7f\x06\x82").repeated(2000), 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList kept = ids.first(c.kept); // a prefix without gaps: only the torn commit is gone
        // A directory for each case, given the database and its log but no -shm file, which SQLite
        // rebuilds from the log.
        LogFixture copyLogs;
        const QString copy = copyLogs.dir.filePath(kName);
        writeFile(copy, database);
        writeFile(copy + QStringLiteral("-wal"), c.wal);

        {
            ClientStateStore store(copy, copyLogs.log);
            EXPECT_FALSE(store.inMemory());
            const auto loaded = store.load();
            ASSERT_TRUE(loaded.ok());
            EXPECT_EQ(loaded.value.records.value(QStringLiteral("user")), QJsonValue(QStringLiteral("someone")));
            EXPECT_EQ(idsOf(loaded.value.queue), kept);
            // A write after the recovery must join the surviving entries, which the second opening
            // confirms.
            EXPECT_TRUE(store.append(entry(QStringLiteral("after"))).value);
        }
        ClientStateStore reopened(copy, copyLogs.log);
        EXPECT_EQ(idsOf(reopened.load().value.queue), kept + QStringList {QStringLiteral("after")});
        EXPECT_THAT(copyLogs.messages(), IsEmpty());
    }
}

TEST(ClientStateRecoveryTest, TwoWritersAppendingAtOnceLoseAndDoubleNothing)
{
    LogFixture logs;
    const QString path = logs.dir.filePath(kName);
    constexpr int kEach = 300;
    const auto write = [&](const QString &prefix, QStringList &failures) {
        // Each thread has a store of its own on the same path, so the two compete for the file.
        ClientStateStore store(path, logs.log);
        for (const QString &id : numberedIds(prefix, kEach)) {
            const auto result = store.append(entry(id));
            // False would mean that the id was already queued, though the prefixes keep the ids of
            // the two threads apart.
            if (!result.ok() || !result.value)
                failures << id + QStringLiteral(": ")
                        + (result.error ? result.error->message : QStringLiteral("not appended"));
        }
    };
    QStringList failuresA;
    QStringList failuresB;
    // std::thread copies its arguments; std::ref lets it write to the list here. Each thread has
    // its own list, and both are read after the joins.
    std::thread a(write, QStringLiteral("a"), std::ref(failuresA));
    std::thread b(write, QStringLiteral("b"), std::ref(failuresB));
    a.join();
    b.join();
    EXPECT_THAT(failuresA, IsEmpty());
    EXPECT_THAT(failuresB, IsEmpty());

    ClientStateStore reader(path, logs.log);
    const QStringList all = idsOf(reader.load().value.queue);
    const QStringList expectedA = numberedIds(QStringLiteral("a"), kEach);
    const QStringList expectedB = numberedIds(QStringLiteral("b"), kEach);
    // 300 + 300 ids, each once and in any order, as the two writers may interleave freely.
    EXPECT_THAT(all, UnorderedElementsAreArray(expectedA + expectedB));
    EXPECT_EQ(all.filter(QRegularExpression(QStringLiteral("^a"))), expectedA); // each in its own order
    EXPECT_EQ(all.filter(QRegularExpression(QStringLiteral("^b"))), expectedB);
    EXPECT_THAT(logs.messages(), IsEmpty());
}
} // namespace
