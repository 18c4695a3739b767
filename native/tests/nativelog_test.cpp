/*
 * Tests the log file writer: the line format, the creation of its directory, its silence when it
 * cannot write, and its behaviour under two threads. The directory and the clock are passed in as
 * functions, so a test can choose the place and fix the time. Failures must not reach the caller,
 * so those tests look at the disk afterwards.
 */
#include "logfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <thread>

using corvane::formatLogLine;
using corvane::NativeLog;

TEST(NativeLogLineTest, FormatsSecondsLevelAndMessageUnchanged)
{
    struct Case {
        std::int64_t seconds;
        QString level, message, expected;
    };
    // The message and the level pass through as they are. `%1 %2` would be altered if the message
    // were used as a format for `QString::arg`, and a line break inside a message is kept, so one
    // entry may span two lines.
    const Case cases[] = {
        {1700000000, QStringLiteral("INFO"), QStringLiteral("setup START"),
            QStringLiteral("[1700000000] [INFO] setup START\n")},
        {42, QStringLiteral("debug"), QStringLiteral("x"), QStringLiteral("[42] [debug] x\n")},
        {0, QStringLiteral("ERROR"), QStringLiteral("two\nlines %1 %2"),
            QStringLiteral("[0] [ERROR] two\nlines %1 %2\n")},
        {7, QStringLiteral("WARN"), QStringLiteral("中文 任务"), QStringLiteral("[7] [WARN] 中文 任务\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatLogLine(c.seconds, c.level, c.message), c.expected) << c.message.toStdString();
}

TEST(NativeLogTest, CreatesMissingDirectoriesAndAppends)
{
    QTemporaryDir root;
    // Three directory levels are missing here, and the first write has to create them all.
    const QString dir = root.path() + QStringLiteral("/a/b/com.corvane.app");
    const NativeLog log([dir] { return dir; }, [] { return std::int64_t(5); });
    log.info(QStringLiteral("setup START"));
    log.write(QStringLiteral("debug"), QStringLiteral("x"));

    QFile file(dir + QStringLiteral("/corvane-debug.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[5] [INFO] setup START\n[5] [debug] x\n"));
}

TEST(NativeLogTest, UnwritableDirectoryIsSilent)
{
    // Root could create the directory in spite of the mode set below, and the test would fail for
    // the wrong reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    QTemporaryDir root;
    // Mode 0500 lets the user list and enter the directory but not add to it. The mode is restored
    // at the end so that the temporary directory can be removed.
    ASSERT_EQ(::chmod(root.path().toLocal8Bit().constData(), 0500), 0);
    const QString dir = root.path() + QStringLiteral("/blocked");
    const NativeLog log([dir] { return dir; });
    log.error(QStringLiteral("nobody hears this"));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/corvane-debug.log")));
    ::chmod(root.path().toLocal8Bit().constData(), 0700);
}

TEST(NativeLogTest, PathIsAFileInPlaceOfTheDirectoryIsSilent)
{
    QTemporaryDir root;
    const QString dir = root.path() + QStringLiteral("/file");
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const NativeLog log([dir] { return dir; });
    log.info(QStringLiteral("dropped")); // must not throw or crash
    // The file in the way must stay empty: the message is dropped, not written into it.
    EXPECT_EQ(QFileInfo(dir).size(), 0);
}

TEST(NativeLogTest, ConcurrentWritersKeepWholeLines)
{
    corvane::testing::LogFixture fixture;
    // Both threads share one log object, and the tag at the start of a message tells which thread
    // wrote it.
    const auto writer = [&fixture](const QString &tag) {
        for (int i = 0; i < 200; ++i)
            fixture.log.info(tag + QString(50, QLatin1Char('x')));
    };
    std::thread first(writer, QStringLiteral("a"));
    std::thread second(writer, QStringLiteral("b"));
    first.join();
    second.join();
    const QStringList lines = fixture.lines();
    // Two threads with 200 messages each give 400 lines. A lost or merged line changes this count,
    // and text mixed within a line fails the check of the endings below.
    ASSERT_EQ(lines.size(), 400);
    for (const QString &line : lines)
        EXPECT_TRUE(line.endsWith(QLatin1String("[INFO] a") + QString(50, QLatin1Char('x')))
            || line.endsWith(QLatin1String("[INFO] b") + QString(50, QLatin1Char('x'))))
            << line.toStdString();
}
