#include "core/fallbacksecretstore.h"
#include "core/filesecretstore.h"
#include "fakesecretstore.h"
#include "logfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

// Values in failure messages as text rather than bytes.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace corvane;
using corvane::testing::FakeSecretStore;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Fallback = FallbackSecretStore::Fallback;

namespace {
// Timers the test fires by hand.
struct ManualTimers {
    std::vector<std::pair<int, std::function<void()>>> pending;
    FallbackSecretStore::Schedule schedule()
    {
        return [this](int ms, std::function<void()> task) { pending.emplace_back(ms, std::move(task)); };
    }
    void fireAll()
    {
        auto due = std::move(pending);
        for (auto &[ms, task] : due)
            task();
    }
};

TEST(FallbackSecretStoreTest, KeepsSecretsInMemoryForTheRunOnceTheStoreFails)
{
    FakeSecretStore store;
    ManualTimers timers;
    QStringList reasons;
    FallbackSecretStore secrets(
        store, nullptr, [&](Fallback, const QString &reason) { reasons << reason; }, timers.schedule());
    std::vector<SecretStore::Result> results;
    const auto collect = [&](const SecretStore::Result &result) { results.push_back(result); };

    secrets.write(QStringLiteral("a"), QStringLiteral("in-the-store"), collect);
    store.answer();
    EXPECT_EQ(store.entries.at(QStringLiteral("a")), QStringLiteral("in-the-store"));
    EXPECT_FALSE(secrets.inMemory());

    store.failure = QStringLiteral("No keychain service available");
    secrets.write(QStringLiteral("b"), QStringLiteral("kept"), collect);
    store.answer();
    secrets.read(QStringLiteral("b"), collect); // answered from memory, the store is not asked
    secrets.read(QStringLiteral("a"), collect); // what the store took this run goes on working
    secrets.write(QStringLiteral("b"), std::nullopt, collect);
    secrets.read(QStringLiteral("b"), collect);
    EXPECT_TRUE(store.waiting.empty());
    timers.fireAll(); // timers of answered requests change nothing

    ASSERT_EQ(results.size(), 6u);
    for (const auto &result : results)
        EXPECT_FALSE(result.error);
    EXPECT_EQ(results[2].value, QStringLiteral("kept"));
    EXPECT_EQ(results[3].value, QStringLiteral("in-the-store"));
    EXPECT_EQ(results[5].value, std::nullopt);
    EXPECT_TRUE(secrets.inMemory());
    EXPECT_THAT(reasons, ElementsAre("No keychain service available")); // once, and never a value
    EXPECT_FALSE(store.entries.contains(QStringLiteral("b")));
}

TEST(FallbackSecretStoreTest, AsksTheStoreOncePerKeyAndRun)
{
    FakeSecretStore store;
    store.entries[QStringLiteral("a")] = QStringLiteral("from-last-run");
    FallbackSecretStore secrets(store, nullptr, nullptr, nullptr);
    std::vector<SecretStore::Result> results;
    const auto collect = [&](const SecretStore::Result &result) { results.push_back(result); };

    secrets.read(QStringLiteral("a"), collect);
    secrets.read(QStringLiteral("missing"), collect);
    store.answer();
    secrets.read(QStringLiteral("a"), collect);
    secrets.read(QStringLiteral("missing"), collect);
    secrets.write(QStringLiteral("a"), QStringLiteral("renewed"), collect);
    store.answer();
    secrets.read(QStringLiteral("a"), collect);
    EXPECT_EQ(store.asked, 3); // the two first reads and the write

    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[2].value, QStringLiteral("from-last-run"));
    EXPECT_EQ(results[3].value, std::nullopt);
    EXPECT_EQ(results[5].value, QStringLiteral("renewed"));
    EXPECT_EQ(store.entries.at(QStringLiteral("a")), QStringLiteral("renewed"));
    EXPECT_FALSE(secrets.inMemory());
}

TEST(FallbackSecretStoreTest, AReadAnsweredAfterAWriteDoesNotBringBackTheOldValue)
{
    FakeSecretStore store;
    store.entries[QStringLiteral("a")] = QStringLiteral("old");
    FallbackSecretStore secrets(store, nullptr, nullptr, nullptr);
    std::vector<SecretStore::Result> results;
    const auto collect = [&](const SecretStore::Result &result) { results.push_back(result); };

    secrets.read(QStringLiteral("a"), collect);
    secrets.write(QStringLiteral("a"), QStringLiteral("new"), collect);
    // The store answers the write first and the read with what it had before it.
    auto pending = std::move(store.waiting);
    pending[1]({});
    store.entries[QStringLiteral("a")] = QStringLiteral("old");
    pending[0]({});
    secrets.read(QStringLiteral("a"), collect);

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].value, QStringLiteral("new"));
}

TEST(FallbackSecretStoreTest, AFailedReadFallsBackToo)
{
    FakeSecretStore store;
    store.failure = QStringLiteral("locked");
    int fallbacks = 0;
    FallbackSecretStore secrets(
        store, nullptr, [&](Fallback, const QString &) { ++fallbacks; }, nullptr);
    std::optional<SecretStore::Result> result;
    secrets.read(QStringLiteral("k"), [&](const SecretStore::Result &r) { result = r; });
    store.answer();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error);
    EXPECT_FALSE(result->value);
    EXPECT_EQ(fallbacks, 1);
}

// A locked keyring whose unlock prompt nobody answers must not hold the sign-in forever.
TEST(FallbackSecretStoreTest, AStoreThatStaysSilentCountsAsFailingAndItsLateAnswerIsIgnored)
{
    FakeSecretStore store;
    ManualTimers timers;
    QStringList reasons;
    FallbackSecretStore secrets(
        store, nullptr, [&](Fallback, const QString &reason) { reasons << reason; }, timers.schedule(), 15000);
    std::vector<SecretStore::Result> results;
    const auto collect = [&](const SecretStore::Result &result) { results.push_back(result); };

    secrets.read(QStringLiteral("token"), collect);
    secrets.write(QStringLiteral("token"), QStringLiteral("new"), collect);
    ASSERT_EQ(timers.pending.size(), 2u);
    EXPECT_EQ(timers.pending[0].first, 15000);
    EXPECT_TRUE(results.empty());

    timers.fireAll();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].value);
    EXPECT_FALSE(results[1].error);
    EXPECT_THAT(reasons, ElementsAre("no answer within 15 s"));

    store.entries[QStringLiteral("token")] = QStringLiteral("stale");
    store.answer(); // the prompt is finally answered: nobody is told twice
    EXPECT_EQ(results.size(), 2u);
    secrets.read(QStringLiteral("token"), collect);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].value, QStringLiteral("new"));
}

TEST(FallbackSecretStoreTest, FallsBackToTheFileThenToMemory)
{
    FakeSecretStore store;
    FakeSecretStore file;
    file.entries[QStringLiteral("a")] = QStringLiteral("from-the-file");
    ManualTimers timers;
    std::vector<std::pair<Fallback, QString>> fallbacks;
    FallbackSecretStore secrets(
        store, &file, [&](Fallback to, const QString &reason) { fallbacks.emplace_back(to, reason); },
        timers.schedule());
    std::vector<SecretStore::Result> results;
    const auto collect = [&](const SecretStore::Result &result) { results.push_back(result); };

    store.failure = QStringLiteral("no session bus");
    secrets.read(QStringLiteral("b"), collect);
    file.answer(); // the file has no "b": the store is asked
    store.answer(); // and fails: the read goes on to the file
    file.answer();
    secrets.read(QStringLiteral("a"), collect);
    file.answer();
    secrets.write(QStringLiteral("b"), QStringLiteral("kept"), collect);
    file.answer();
    EXPECT_TRUE(secrets.onBackup());
    EXPECT_EQ(file.entries.at(QStringLiteral("b")), QStringLiteral("kept"));
    EXPECT_EQ(store.asked, 1); // never asked again this run

    file.failure = QStringLiteral("disk full");
    secrets.write(QStringLiteral("c"), QStringLiteral("only-here"), collect);
    file.answer();
    secrets.read(QStringLiteral("c"), collect);
    secrets.read(QStringLiteral("a"), collect);
    EXPECT_TRUE(secrets.inMemory());
    EXPECT_TRUE(file.waiting.empty());

    ASSERT_EQ(results.size(), 6u);
    for (const auto &result : results)
        EXPECT_FALSE(result.error);
    EXPECT_EQ(results[0].value, std::nullopt);
    EXPECT_EQ(results[1].value, QStringLiteral("from-the-file"));
    EXPECT_EQ(results[4].value, QStringLiteral("only-here"));
    EXPECT_EQ(results[5].value, QStringLiteral("from-the-file"));
    ASSERT_EQ(fallbacks.size(), 2u);
    EXPECT_EQ(fallbacks[0], std::make_pair(Fallback::ToBackup, QStringLiteral("no session bus")));
    EXPECT_EQ(fallbacks[1], std::make_pair(Fallback::ToMemory, QStringLiteral("disk full")));
}

TEST(FallbackSecretStoreTest, ASilentStoreHandsThePendingRequestsToTheFile)
{
    FakeSecretStore store;
    FakeSecretStore file;
    ManualTimers timers;
    std::vector<Fallback> fallbacks;
    FallbackSecretStore secrets(
        store, &file, [&](Fallback to, const QString &) { fallbacks.push_back(to); }, timers.schedule());
    std::vector<SecretStore::Result> results;
    const auto collect = [&](const SecretStore::Result &result) { results.push_back(result); };

    secrets.write(QStringLiteral("token"), QStringLiteral("new"), collect);
    timers.fireAll();
    file.answer();
    store.answer(); // late: ignored
    secrets.read(QStringLiteral("token"), collect);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].error);
    EXPECT_EQ(results[1].value, QStringLiteral("new"));
    EXPECT_EQ(file.entries.at(QStringLiteral("token")), QStringLiteral("new"));
    EXPECT_THAT(fallbacks, ElementsAre(Fallback::ToBackup));
    EXPECT_TRUE(timers.pending.empty()); // the file is not timed
}

TEST(FallbackSecretStoreTest, ALateAnswerToAnOlderWriteDoesNotReplaceANewerValue)
{
    FakeSecretStore store;
    FallbackSecretStore secrets(store, nullptr, nullptr, nullptr);
    secrets.write(QStringLiteral("token"), QStringLiteral("first"), [](const SecretStore::Result &) {});
    secrets.write(QStringLiteral("token"), QStringLiteral("second"), [](const SecretStore::Result &) {});
    auto pending = std::move(store.waiting);
    pending[1]({});
    pending[0]({}); // the store took them in the other order; the caller's last word stands
    std::optional<QString> read;
    secrets.read(QStringLiteral("token"), [&](const SecretStore::Result &result) { read = result.value; });
    EXPECT_EQ(read, QStringLiteral("second"));
}

// One run of the app after another on the same keyring and secrets file: whatever the last run
// stored is what the next one reads, wherever it had to go.
class SecretStoreAcrossRunsTest : public ::testing::Test {
protected:
    struct Write {
        const char *key;
        std::optional<QString> value;
        bool storeTakesIt;
    };
    using Entries = std::map<QString, QString>;

    QString path() const { return logs.dir.filePath(QStringLiteral("secrets.json")); }

    // One run: the store answers every read, and takes or refuses each write as told.
    void run(FakeSecretStore &store, const std::vector<Write> &writes)
    {
        FileSecretStore file(path(), logs.log);
        FallbackSecretStore secrets(store, &file, nullptr, nullptr);
        for (const Write &write : writes) {
            store.writeFailure = write.storeTakesIt ? std::nullopt : std::optional(QStringLiteral("no collection"));
            secrets.write(QString::fromLatin1(write.key), write.value, [](const SecretStore::Result &) {});
            while (!store.waiting.empty())
                store.answer();
        }
        store.writeFailure.reset();
    }

    std::optional<QString> readNextRun(FakeSecretStore &store, const QString &key)
    {
        FileSecretStore file(path(), logs.log);
        FallbackSecretStore secrets(store, &file, nullptr, nullptr);
        std::optional<QString> value = QStringLiteral("<no answer>");
        secrets.read(key, [&](const SecretStore::Result &result) { value = result.value; });
        while (!store.waiting.empty())
            store.answer();
        return value;
    }

    Entries fileEntries() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        Entries entries;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            entries[it.key()] = it.value().toString();
        return entries;
    }

    corvane::testing::LogFixture logs;
};

TEST_F(SecretStoreAcrossRunsTest, TheNextRunReadsWhatTheLastRunStored)
{
    const QString a = QStringLiteral("access");
    const QString r = QStringLiteral("refresh");
    struct Case {
        const char *name;
        Entries storeBefore;
        Entries fileBefore;
        std::vector<Write> writes;
        Entries storeAfter;
        Entries fileAfter;
        std::map<QString, std::optional<QString>> nextRun;
    };
    const std::vector<Case> cases = {
        {
            .name = "a store that answers reads but refuses writes does not hide the file",
            .writes = {{"access", "a1", false}, {"refresh", "r1", false}},
            .fileAfter = {{a, "a1"}, {r, "r1"}},
            .nextRun = {{a, "a1"}, {r, "r1"}},
        },
        {
            .name = "the file, written since, outranks the store's older pair",
            .storeBefore = {{a, "a0"}, {r, "r0"}},
            .fileBefore = {{a, "a1"}, {r, "r1"}},
            .storeAfter = {{a, "a0"}, {r, "r0"}},
            .fileAfter = {{a, "a1"}, {r, "r1"}},
            .nextRun = {{a, "a1"}, {r, "r1"}},
        },
        {
            .name = "a pair the store takes replaces the file's",
            .storeBefore = {{a, "a0"}, {r, "r0"}},
            .fileBefore = {{a, "a1"}, {r, "r1"}},
            .writes = {{"access", "a2", true}, {"refresh", "r2", true}},
            .storeAfter = {{a, "a2"}, {r, "r2"}},
            .nextRun = {{a, "a2"}, {r, "r2"}},
        },
        {
            .name = "a renewal whose second half missed the store",
            .storeBefore = {{a, "a0"}, {r, "r0"}},
            .writes = {{"access", "a1", true}, {"refresh", "r1", false}},
            .storeAfter = {{a, "a1"}, {r, "r0"}},
            .fileAfter = {{r, "r1"}},
            .nextRun = {{a, "a1"}, {r, "r1"}},
        },
        {
            .name = "a sign-out the store missed stays signed out",
            .storeBefore = {{a, "a0"}, {r, "r0"}},
            .writes = {{"access", std::nullopt, false}, {"refresh", std::nullopt, false}},
            .storeAfter = {{a, "a0"}, {r, "r0"}},
            .fileAfter = {{a, ""}, {r, ""}},
            .nextRun = {{a, std::nullopt}, {r, std::nullopt}},
        },
        {
            .name = "a sign-out the store took leaves nothing anywhere",
            .storeBefore = {{a, "a0"}},
            .fileBefore = {{a, "a1"}},
            .writes = {{"access", std::nullopt, true}},
            .nextRun = {{a, std::nullopt}},
        },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (!c.fileBefore.empty()) {
            FileSecretStore earlier(path(), logs.log);
            for (const auto &[key, value] : c.fileBefore)
                earlier.write(key, value, [](const SecretStore::Result &) {});
        }
        FakeSecretStore store;
        store.entries = c.storeBefore;

        run(store, c.writes);
        EXPECT_EQ(store.entries, c.storeAfter);
        EXPECT_EQ(fileEntries(), c.fileAfter);
        for (const auto &[key, expected] : c.nextRun)
            EXPECT_EQ(readNextRun(store, key), expected) << key.toStdString();
    }
    EXPECT_TRUE(logs.lines().isEmpty());
}

class FileSecretStoreTest : public ::testing::Test {
protected:
    QString path() const { return logs.dir.filePath(QStringLiteral("data/secrets.json")); }
    static SecretStore::Result readFrom(SecretStore &store, const QString &key)
    {
        SecretStore::Result result {std::nullopt, QStringLiteral("<no answer>")};
        store.read(key, [&](const SecretStore::Result &r) { result = r; });
        return result;
    }
    static SecretStore::Result writeTo(SecretStore &store, const QString &key, const std::optional<QString> &value)
    {
        SecretStore::Result result {std::nullopt, QStringLiteral("<no answer>")};
        store.write(key, value, [&](const SecretStore::Result &r) { result = r; });
        return result;
    }
    static void putFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat status { };
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        return status.st_mode & 07777;
    }

    corvane::testing::LogFixture logs;
};

TEST_F(FileSecretStoreTest, KeepsSecretsAcrossRestartsInAFileOnlyItsOwnerReads)
{
    const mode_t previous = ::umask(0);
    {
        FileSecretStore store(path(), logs.log);
        EXPECT_EQ(readFrom(store, QStringLiteral("access")).value, std::nullopt); // no file yet
        EXPECT_FALSE(writeTo(store, QStringLiteral("access"), std::nullopt).error);
        EXPECT_FALSE(QFile::exists(path())); // removing nothing makes no file
        EXPECT_FALSE(writeTo(store, QStringLiteral("access"), QStringLiteral("a-1")).error);
        EXPECT_FALSE(writeTo(store, QStringLiteral("refresh"), QStringLiteral("r-1")).error);
        EXPECT_FALSE(writeTo(store, QStringLiteral("refresh"), std::nullopt).error);
    }
    ::umask(previous);
    EXPECT_EQ(modeOf(path()), mode_t(0600));

    FileSecretStore again(path(), logs.log);
    EXPECT_EQ(readFrom(again, QStringLiteral("access")).value, QStringLiteral("a-1"));
    EXPECT_EQ(readFrom(again, QStringLiteral("refresh")).value, std::nullopt);
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST_F(FileSecretStoreTest, ReplacesTheFileAtomicallyWithAFreshPrivateOne)
{
    putFile(path(), R"({"access":"old"})");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    const QString link = logs.dir.filePath(QStringLiteral("data/earlier"));
    ASSERT_EQ(::link(QFile::encodeName(path()).constData(), QFile::encodeName(link).constData()), 0);

    FileSecretStore store(path(), logs.log);
    EXPECT_EQ(readFrom(store, QStringLiteral("access")).value, QStringLiteral("old"));
    EXPECT_FALSE(writeTo(store, QStringLiteral("access"), QStringLiteral("new")).error);

    // A new file took the name: the old one (still reachable through the link) was never opened for writing.
    QFile earlier(link);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray(R"({"access":"old"})"));
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    EXPECT_THAT(QDir(logs.dir.filePath(QStringLiteral("data"))).entryList(QDir::Files),
        ElementsAre("earlier", "secrets.json")); // no temporary file left behind
    EXPECT_EQ(readFrom(store, QStringLiteral("access")).value, QStringLiteral("new"));
}

TEST_F(FileSecretStoreTest, RefusesAFileThatIsNotPlainlyItsOwn)
{
    struct Case {
        const char *name;
        std::function<void(const QString &path, const QString &elsewhere)> prepare;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"symbolic link",
            [](const QString &path, const QString &elsewhere) { ASSERT_TRUE(QFile::link(elsewhere, path)); },
            "is a symbolic link"},
        {"directory", [](const QString &path, const QString &) { ASSERT_TRUE(QDir().mkpath(path)); },
            "is not a regular file"},
        {"someone else's file",
            [](const QString &path, const QString &) {
                putFile(path, "{}");
                // Only root can give a file away; elsewhere this case cannot be staged.
                if (::geteuid() == 0)
                    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            },
            "is not owned by this user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "someone else's file" && ::geteuid() != 0)
            continue;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secrets.json"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
        putFile(elsewhere, R"({"access":"planted"})");
        c.prepare(path, elsewhere);
        corvane::testing::LogFixture log;
        FileSecretStore store(path, log.log);

        const auto read = readFrom(store, QStringLiteral("access"));
        const auto written = writeTo(store, QStringLiteral("access"), QStringLiteral("mine"));
        ASSERT_TRUE(read.error);
        EXPECT_THAT(read.error->toStdString(), HasSubstr(c.reason));
        EXPECT_FALSE(read.value);
        EXPECT_TRUE(written.error);
        QFile planted(elsewhere);
        ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
        EXPECT_EQ(planted.readAll(), QByteArray(R"({"access":"planted"})"));
        ASSERT_EQ(log.messages().size(), 1); // once, however often it is asked
        EXPECT_THAT(log.messages()[0].toStdString(), HasSubstr(c.reason));
    }
}

TEST_F(FileSecretStoreTest, ACorruptFileCountsAsEmptyAndIsLoggedWithoutItsContent)
{
    putFile(path(), R"({"access":"half-written-tok)");
    FileSecretStore store(path(), logs.log);
    const auto read = readFrom(store, QStringLiteral("access"));
    EXPECT_FALSE(read.error);
    EXPECT_FALSE(read.value);
    EXPECT_FALSE(writeTo(store, QStringLiteral("refresh"), QStringLiteral("r")).error);

    ASSERT_EQ(logs.messages().size(), 1);
    EXPECT_THAT(logs.messages()[0].toStdString(), HasSubstr("is unreadable, starting empty"));
    EXPECT_THAT(logs.messages()[0].toStdString(), ::testing::Not(HasSubstr("half-written")));
    FileSecretStore again(path(), logs.log);
    EXPECT_EQ(readFrom(again, QStringLiteral("refresh")).value, QStringLiteral("r"));
}
} // namespace
