/*
 * Tests the rules for quitting and for showing or hiding windows, without a real signal, tray or
 * screen. Quitting is tested through a callback that receives the exit status, and the tray
 * through a function that says whether there is one. `MainWindowHiding` turns a requested
 * operation into the one to carry out and remembers whether the main window was already shown or
 * put away. Expected log lines are read back through the log fixture.
 */
#include "core/mainwindow.h"
#include "core/signalquit.h"
#include "fakewindowshell.h"
#include "logfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace corvane;
using corvane::testing::FakeWindowShell;
using corvane::testing::LogFixture;
using ::testing::ElementsAre;

namespace {
const QString kMain = QStringLiteral("main");
const QString kNote = QStringLiteral("sticky-a");
const QString kNoTrayLine = QStringLiteral("[INFO] no system tray: the main window is minimised instead of hidden");
} // namespace

TEST(TerminationSignalsTest, FirstSignalQuitsInOrderAnyLaterOneAtOnce)
{
    TerminationSignals received;
    EXPECT_EQ(received.received(), SignalAction::OrderlyQuit);
    EXPECT_EQ(received.received(), SignalAction::ExitAtOnce);
    EXPECT_EQ(received.received(), SignalAction::ExitAtOnce);
}

TEST(TerminationSignalsTest, ExitStatusIsTheShellsForTheSignal)
{
    // Shells report a death by signal as 128 plus its number: SIGTERM is 15, so 143; SIGINT is 2,
    // so 130; SIGHUP is 1, so 129.
    EXPECT_EQ(TerminationSignals::exitStatus(SIGTERM), 143);
    EXPECT_EQ(TerminationSignals::exitStatus(SIGINT), 130);
    EXPECT_EQ(TerminationSignals::exitStatus(SIGHUP), 129);
}

TEST(OrderlyQuitTest, QuitsOnceWithStatusZeroAndLogsTheReason)
{
    LogFixture logs;
    std::vector<int> statuses;
    // Recording the status instead of exiting lets the test make a second request and see that it
    // has no effect.
    OrderlyQuit quit(logs.log, [&statuses](int status) { statuses.push_back(status); });
    EXPECT_FALSE(quit.requested());
    quit.request(QStringLiteral("SIGTERM"));
    quit.request(QStringLiteral("the end of the session")); // already under way
    EXPECT_TRUE(quit.requested());
    EXPECT_THAT(statuses, ElementsAre(0));
    EXPECT_THAT(logs.messages(), ElementsAre("[INFO] quitting on SIGTERM"));
}

TEST(MainWindowHidingTest, HidingTheMainWindowWithoutATrayMinimisesIt)
{
    struct Case {
        QString label;
        WindowOp op;
        bool tray;
        WindowOp expected;
        bool logged;
    };
    // Just one combination is changed: hiding the main window while there is no tray. Without a
    // tray icon a hidden main window would be hard to bring back, whereas a minimised one stays
    // reachable. Notes may be hidden either way.
    const Case cases[] = {
        {kMain, WindowOp::Hide, true, WindowOp::Hide, false},
        {kMain, WindowOp::Hide, false, WindowOp::Minimize, true},
        {kMain, WindowOp::Show, false, WindowOp::Show, false},
        {kMain, WindowOp::Close, false, WindowOp::Close, false},
        {kNote, WindowOp::Hide, false, WindowOp::Hide, false},
        {kNote, WindowOp::Hide, true, WindowOp::Hide, false},
    };
    for (const Case &c : cases) {
        LogFixture logs;
        MainWindowHiding hiding(logs.log, [&c] { return c.tray; });
        EXPECT_EQ(hiding.resolve(c.label, c.op), c.expected) << c.label.toStdString() << int(c.op) << c.tray;
        EXPECT_EQ(logs.messages(), c.logged ? QStringList {kNoTrayLine} : QStringList {}) << c.label.toStdString();
    }
}

TEST(MainWindowHidingTest, TrayIsAskedAtEachHide)
{
    LogFixture logs;
    bool tray = false;
    // The tray is passed as a function, not a value, so the answer can change during the object's
    // life.
    MainWindowHiding hiding(logs.log, [&tray] { return tray; });
    EXPECT_EQ(hiding.resolve(kMain, WindowOp::Hide), WindowOp::Minimize);
    tray = true; // a tray host that came up later
    EXPECT_EQ(hiding.resolve(kMain, WindowOp::Hide), WindowOp::Hide);
}

TEST(MainWindowHidingTest, WindowManagerCloseKeepsOnlyTheMainWindowUntilQuitting)
{
    struct Case {
        QString label;
        bool quitting;
        bool tray;
        std::optional<WindowOp> expected;
    };
    // An empty expectation means the close is not turned into another operation. That holds for
    // the main window once the app is quitting, and for other windows even before. A kept main
    // window follows the same tray rule as an ordinary hide.
    const Case cases[] = {
        {kMain, false, true, WindowOp::Hide},
        {kMain, false, false, WindowOp::Minimize},
        {kMain, true, true, std::nullopt},
        {kNote, false, true, std::nullopt},
        {QStringLiteral("task-modal"), false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        LogFixture logs;
        MainWindowHiding hiding(logs.log, [&c] { return c.tray; });
        EXPECT_EQ(hiding.windowManagerClose(c.label, c.quitting), c.expected)
            << c.label.toStdString() << c.quitting << c.tray;
    }
}

// The reveal comes 500 ms after start-up from a thread; a page or the user may have put the
// main window away (or shown it) sooner, and the reveal must not undo that.
TEST(MainWindowHidingTest, TheStartUpRevealYieldsToAnEarlierShowOrHide)
{
    struct Case {
        const char *name;
        std::function<void(MainWindowHiding &)> before;
        bool revealed;
    };
    // What counts is an operation that shows or puts away the main window itself. Hiding a note or
    // focusing the main window leaves the reveal in force, while hide, minimise, show or a window
    // manager close cancels it.
    const std::vector<Case> cases = {
        {"nothing before it", [](MainWindowHiding &) {}, true},
        {"a note hidden and the main window focused",
            [](MainWindowHiding &hiding) {
                hiding.resolve(kNote, WindowOp::Hide);
                hiding.resolve(kMain, WindowOp::SetFocus);
            },
            true},
        {"window.hide", [](MainWindowHiding &hiding) { hiding.resolve(kMain, WindowOp::Hide); }, false},
        {"a close from the window manager",
            [](MainWindowHiding &hiding) { EXPECT_EQ(hiding.windowManagerClose(kMain, false), WindowOp::Hide); },
            false},
        {"minimised", [](MainWindowHiding &hiding) { hiding.resolve(kMain, WindowOp::Minimize); }, false},
        {"shown by a second launch",
            [](MainWindowHiding &hiding) {
                hiding.resolve(kMain, WindowOp::Unminimize);
                hiding.resolve(kMain, WindowOp::Show);
            },
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture logs;
        // A fresh object for each case, because it remembers earlier operations. The tray is
        // present throughout, so a hide stays a hide and the no-tray line does not appear among
        // the messages.
        MainWindowHiding hiding(logs.log, [] { return true; });
        c.before(hiding);
        EXPECT_EQ(hiding.resolve(kMain, WindowOp::Reveal), c.revealed ? std::optional(WindowOp::Reveal) : std::nullopt);
        // The full list is compared, so the steps before the reveal must log nothing of their own.
        EXPECT_EQ(logs.messages(),
            QStringList {c.revealed
                    ? QStringLiteral("[INFO] main window revealed")
                    : QStringLiteral("[INFO] start-up reveal skipped: the main window was already shown or put away")});
        EXPECT_EQ(hiding.resolve(kMain, WindowOp::Hide), WindowOp::Hide); // later requests are not held back
    }
}

TEST(ShowWindowsTest, ShowAllStickyWindowsBringsBackEveryNoteAndNothingElse)
{
    FakeWindowShell shell;
    // `sticky` without the dash and `task-modal` are there to be skipped: two of the five labels
    // are notes.
    shell.existing = {kMain, kNote, QStringLiteral("task-modal"), QStringLiteral("sticky-b"), QStringLiteral("sticky")};
    // The result counts windows, not operations: two notes give 2, although six operations are
    // posted.
    EXPECT_EQ(showAllStickyWindows(shell), 2);
    using Posted = FakeWindowShell::Posted;
    const QString other = QStringLiteral("sticky-b");
    // A note is restored, shown and then focused, and one note is completed before the next
    // begins. The order of `existing` decides which note ends up focused last.
    EXPECT_THAT(shell.posted,
        ElementsAre(Posted {kNote, WindowOp::Unminimize}, Posted {kNote, WindowOp::Show},
            Posted {kNote, WindowOp::SetFocus}, Posted {other, WindowOp::Unminimize}, Posted {other, WindowOp::Show},
            Posted {other, WindowOp::SetFocus}));

    FakeWindowShell empty;
    empty.existing = {kMain};
    EXPECT_EQ(showAllStickyWindows(empty), 0);
    EXPECT_TRUE(empty.posted.empty());
}
