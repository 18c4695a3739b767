/*
 * Drives the command dispatcher with fakes for the window shell, the notifier and the secret
 * store, plus a client state store opened on a database file in the fixture's own directory. A
 * test sets up what the fakes report, sends a named command with JSON arguments, then checks the
 * reply, the recorded window builds and posts, the broadcasts and the log lines. Window builds and
 * secret requests stay open until the test calls finishBuilds() or answer(), so the state before
 * and after completion can be checked separately. Window events are fed back by calling the
 * handler that was recorded with a build.
 */
#include "clientstatetesting.h"
#include "core/commanddispatcher.h"
#include "fakenotifier.h"
#include "fakesecretstore.h"
#include "fakewindowshell.h"
#include "logfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace corvane;
using corvane::testing::FakeNotifier;
using corvane::testing::FakeSecretStore;
using corvane::testing::FakeWindowShell;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {
// GoogleTest creates a new fixture object for every TEST_F, so recorded builds, replies, logs and
// stored pins do not carry over from one test to the next.
class CommandsTest : public ::testing::Test {
protected:
    // Answers of synchronous commands; asynchronous ones land in `replies` later.
    CommandResult call(const QString &name, QJsonObject args = {}, const QString &caller = QStringLiteral("main"))
    {
        // The slot is shared with the callback because an asynchronous reply arrives after call()
        // has returned; a local variable captured by reference would be gone by then.
        auto result = std::make_shared<std::optional<CommandResult>>();
        dispatcher.dispatch({caller, name, args}, [result, this](const CommandResult &reply) {
            *result = reply;
            // Synchronous replies land here too, so tests that index into replies must count them
            // in.
            replies.push_back(reply);
        });
        // The placeholder is itself a failure, so a false ok alone cannot tell a rejected command
        // from one still waiting; compare the error with "<pending>" where that matters.
        return result->value_or(CommandResult::failure(QStringLiteral("<pending>")));
    }
    // These entries begin with the level, while logs.lines() also keeps the bracketed number in
    // front of it.
    QStringList log() const { return logs.messages(); }

    FakeWindowShell shell;
    corvane::testing::LogFixture logs;
    FakeNotifier notifier;
    FakeSecretStore secrets;
    corvane::testing::LogFixture stateLogs; // its own log: opening the store is not a command's doing
    // Must stay below stateLogs: members are built in declaration order and destroyed in reverse,
    // so the directory and log exist before the store opens and outlast it.
    ClientStateStore state {stateLogs.dir.filePath(QStringLiteral("client-state.sqlite")), stateLogs.log};
    std::vector<CommandResult> replies;
    // Declared last because its constructor is handed the members above, which must already be
    // built; it is also the first to be destroyed.
    CommandDispatcher dispatcher {shell, logs.log, notifier, secrets, state,
        {QStringLiteral("Zorvik Corvane"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("desk-7")}};
};
} // namespace

TEST_F(CommandsTest, CreateStickyWindowBuildsAnAlwaysOnTopNoteAtTheGrid)
{
    // Three of these labels are notes and "main" does not count, so the new note takes slot 3.
    // With a step of 280 + 16 = 296, x becomes 80 + 3 * 296 = 968 and y stays in the first row at
    // 80.
    shell.existing
        = {QStringLiteral("main"), QStringLiteral("sticky-a"), QStringLiteral("sticky-b"), QStringLiteral("sticky-c")};
    const CommandResult result = call(QStringLiteral("create_sticky_window"), {{"taskId", "t1"}});
    // The command has already answered ok although the window is not finished; the outcome of the
    // build shows up only in the log after finishBuilds().
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.value.isNull());
    ASSERT_EQ(shell.builds.size(), 1u);
    const WindowSpec &spec = shell.builds[0].spec;
    EXPECT_EQ(spec.label, QStringLiteral("sticky-t1"));
    EXPECT_EQ(spec.url, QStringLiteral("index.html#/sticky?taskId=t1"));
    EXPECT_EQ(spec.title, QStringLiteral("Corvane Sticky"));
    EXPECT_EQ(spec.size.width, 280);
    EXPECT_EQ(spec.size.height, 200);
    EXPECT_EQ(spec.minSize->width, 200);
    EXPECT_EQ(spec.maxSize->width, 600);
    EXPECT_EQ(spec.maxSize->height, 500);
    EXPECT_EQ(spec.position->x, 968);
    EXPECT_EQ(spec.position->y, 80);
    EXPECT_FALSE(spec.decorations);
    EXPECT_TRUE(spec.alwaysOnTop);

    shell.finishBuilds();
    EXPECT_THAT(log(),
        ElementsAre("[INFO] create_sticky_window START task_id=t1",
            "[INFO] sticky window built successfully: sticky-t1", "[INFO] create_sticky_window END"));
}

TEST_F(CommandsTest, ANoteOpensFloatingOrNotAsItsPinKeepsIt)
{
    struct Case {
        const char *name;
        const char *pin; // the stored record, nullptr for none
        bool expected;
    };
    // Only a stored boolean false stops the note from floating. A missing record, a missing flag
    // or a value of the wrong type falls back to true, so the string "false" still gives a
    // floating note.
    const Case cases[] = {
        {"no pin kept yet", nullptr, true},
        {"pinned with the defaults", R"({"color":"#FEF9C3","alwaysOnTop":true})", true},
        {"置顶 turned off", R"({"color":"#DBEAFE","alwaysOnTop":false,"position":{"x":500,"y":300}})", false},
        {"a pin without the flag", R"({"color":"#FEF9C3"})", true},
        {"a flag that is not a boolean", R"({"color":"#FEF9C3","alwaysOnTop":"false"})", true},
        {"a record that is not an object", R"("false")", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds are never finished in this test, so sticky-t1 does not become an existing window
        // and every round builds anew instead of raising the earlier note.
        shell.builds.clear();
        // A null value stands for having no pin. The bare string of the last case parses because
        // json() wraps its text in an array first.
        ASSERT_TRUE(
            state.put(QStringLiteral("sticky:t1"), c.pin ? corvane::testing::json(c.pin) : QJsonValue::Null).ok());
        ASSERT_TRUE(call(QStringLiteral("create_sticky_window"), {{"taskId", "t1"}}).ok);
        ASSERT_EQ(shell.builds.size(), 1u);
        EXPECT_EQ(shell.builds[0].spec.alwaysOnTop, c.expected);
    }
    // Another task's pin decides nothing for this one.
    shell.builds.clear();
    ASSERT_TRUE(
        state.put(QStringLiteral("sticky:t2"), corvane::testing::json(R"({"color":"#FEF9C3","alwaysOnTop":false})"))
            .ok());
    // Clears the non-object record left by the last case, so that the only pin saying false
    // belongs to t2.
    ASSERT_TRUE(state.put(QStringLiteral("sticky:t1"), QJsonValue::Null).ok());
    ASSERT_TRUE(call(QStringLiteral("create_sticky_window"), {{"taskId", "t1"}}).ok);
    EXPECT_TRUE(shell.builds.at(0).spec.alwaysOnTop);
}

TEST_F(CommandsTest, CreateStickyWindowPositionNeedsBothCoordinates)
{
    struct Case {
        QJsonObject args;
        Point expected;
    };
    // With no notes open, the grid's first slot is 80, 80. A lone coordinate is dropped rather
    // than combined with a grid value: x = 10 without y gives 80, 80 and not 10, 80. An explicit
    // null counts as absent, not as a type error.
    const Case cases[] = {
        {{{"taskId", "a"}, {"x", 10}, {"y", 20}}, {10, 20}},
        {{{"taskId", "a"}, {"x", 10}}, {80, 80}},
        {{{"taskId", "a"}, {"y", 20}}, {80, 80}},
        {{{"taskId", "a"}, {"x", 10}, {"y", QJsonValue::Null}}, {80, 80}},
    };
    for (const Case &c : cases) {
        shell.builds.clear();
        ASSERT_TRUE(call(QStringLiteral("create_sticky_window"), c.args).ok);
        ASSERT_EQ(shell.builds.size(), 1u);
        EXPECT_EQ(shell.builds[0].spec.position->x, c.expected.x);
        EXPECT_EQ(shell.builds[0].spec.position->y, c.expected.y);
    }
}

TEST_F(CommandsTest, WideNotePlacesWithRequestedWidthWhileTheWindowIsCapped)
{
    // One existing note puts the new one in slot 1. The step is 1000 + 16 = 1016, which leaves a
    // single column, so slot 1 wraps to the second row: y = 80 + 200 + 16 = 296.
    shell.existing = {QStringLiteral("sticky-x")};
    ASSERT_TRUE(call(QStringLiteral("create_sticky_window"), {{"taskId", "w"}, {"width", 1000}}).ok);
    const WindowSpec &spec = shell.builds.at(0).spec;
    // The requested width is passed on unclamped; the limit travels separately as the maximum
    // size.
    EXPECT_EQ(spec.size.width, 1000);
    EXPECT_EQ(spec.maxSize->width, 600);
    EXPECT_EQ(spec.position->x, 80); // 1760 / 1016 = one column
    EXPECT_EQ(spec.position->y, 296);
}

TEST_F(CommandsTest, SecondCreateForTheSameTaskShowsAndRaisesTheNote)
{
    shell.existing = {QStringLiteral("sticky-t1"), QStringLiteral("sticky-t2")};
    ASSERT_TRUE(call(QStringLiteral("create_sticky_window"), {{"taskId", "t1"}, {"x", 5}, {"y", 5}}).ok);
    EXPECT_TRUE(shell.builds.empty()); // no second window, and no move to the given place
    const QString label = QStringLiteral("sticky-t1");
    // The order is part of the check: ElementsAre fails if focus is requested before the window
    // has been restored and shown.
    EXPECT_THAT(shell.posted,
        ElementsAre(FakeWindowShell::Posted {label, WindowOp::Unminimize},
            FakeWindowShell::Posted {label, WindowOp::Show}, FakeWindowShell::Posted {label, WindowOp::SetFocus}));
    // This path ends without the END line, which is written only once a build has finished.
    EXPECT_THAT(log(),
        ElementsAre("[INFO] create_sticky_window START task_id=t1",
            "[INFO] sticky window already exists, showing it: sticky-t1"));
}

TEST_F(CommandsTest, StickyBuildFailureIsLogged)
{
    ASSERT_TRUE(call(QStringLiteral("create_sticky_window"), {{"taskId", "t1"}}).ok);
    // The caller got its ok before this point, so a failed build is reported through the log
    // alone. END follows the error just as it follows a success.
    shell.finishBuilds(QStringLiteral("no display"));
    EXPECT_THAT(log(),
        ElementsAre("[INFO] create_sticky_window START task_id=t1",
            "[ERROR] create_sticky_window build failed: no display", "[INFO] create_sticky_window END"));
}

TEST_F(CommandsTest, StickyWindowEventsBecomeLogicalBroadcasts)
{
    ASSERT_TRUE(call(QStringLiteral("create_sticky_window"), {{"taskId", "a&b"}}).ok);
    shell.finishBuilds();
    const WindowEventHandler &handler = shell.builds[0].onEvent;
    // Position and size arrive in physical pixels with a scale of 2, and the broadcasts carry them
    // divided by it: 200, 100 becomes 100, 50, and 560 by 400 becomes 280 by 200.
    WindowEvent moved {WindowEvent::Kind::Moved, 200, 100, 560, 400, 2, false};
    handler(moved);
    WindowEvent resized = moved;
    resized.kind = WindowEvent::Kind::Resized;
    handler(resized);
    handler({WindowEvent::Kind::Focused, 0, 0, 0, 0, 1, true});
    handler({WindowEvent::Kind::CloseRequested, 0, 0, 0, 0, 1, false});
    handler({WindowEvent::Kind::Other, 0, 0, 0, 0, 1, false});

    // Five events go in and four broadcasts come out, since the Other kind is dropped. The task id
    // keeps its raw "a&b" form in the payloads.
    ASSERT_EQ(shell.broadcasts.size(), 4u);
    EXPECT_EQ(shell.broadcasts[0].event, QStringLiteral("sticky:moved"));
    EXPECT_EQ(shell.broadcasts[0].payload.toObject(), (QJsonObject {{"taskId", "a&b"}, {"x", 100}, {"y", 50}}));
    EXPECT_EQ(shell.broadcasts[1].event, QStringLiteral("sticky:resized"));
    EXPECT_EQ(
        shell.broadcasts[1].payload.toObject(), (QJsonObject {{"taskId", "a&b"}, {"width", 280}, {"height", 200}}));
    EXPECT_EQ(shell.broadcasts[2].event, QStringLiteral("sticky:focus"));
    // Payload shapes differ by event: focus sends a bare boolean without a task id, and closed
    // sends the bare task id instead of an object.
    EXPECT_EQ(shell.broadcasts[2].payload, QJsonValue(true));
    EXPECT_EQ(shell.broadcasts[3].event, QStringLiteral("sticky:closed"));
    EXPECT_EQ(shell.broadcasts[3].payload, QJsonValue(QStringLiteral("a&b")));
}

TEST_F(CommandsTest, CloseStickyWindowRequestsCloseOrOnlyLogs)
{
    shell.existing = {QStringLiteral("sticky-1")};
    EXPECT_TRUE(call(QStringLiteral("close_sticky_window"), {{"taskId", "1"}}).ok);
    // No window belongs to task 2, yet the command succeeds: closing a note that is already gone
    // is not an error, and nothing is posted for it.
    EXPECT_TRUE(call(QStringLiteral("close_sticky_window"), {{"taskId", "2"}}).ok);
    EXPECT_THAT(shell.posted, ElementsAre(FakeWindowShell::Posted {QStringLiteral("sticky-1"), WindowOp::Close}));
    EXPECT_THAT(log(), ElementsAre("[INFO] close_sticky_window task_id=1", "[INFO] close_sticky_window task_id=2"));
}

TEST_F(CommandsTest, SetStickyAlwaysOnTop)
{
    shell.existing = {QStringLiteral("sticky-1")};
    EXPECT_TRUE(call(QStringLiteral("set_sticky_always_on_top"), {{"taskId", "1"}, {"alwaysOnTop", false}}).ok);
    // A missing window is again answered with ok, so the pin can be changed while the note is
    // closed.
    EXPECT_TRUE(call(QStringLiteral("set_sticky_always_on_top"), {{"taskId", "9"}, {"alwaysOnTop", true}}).ok);
    // A window that exists but refuses the operation does fail the command, and the caller
    // receives the error text. The refused post is absent from the list below, which holds only
    // the first call.
    shell.postSucceeds = false;
    const CommandResult failed
        = call(QStringLiteral("set_sticky_always_on_top"), {{"taskId", "1"}, {"alwaysOnTop", true}});
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_THAT(
        shell.posted, ElementsAre(FakeWindowShell::Posted {QStringLiteral("sticky-1"), WindowOp::ClearAlwaysOnTop}));
    EXPECT_EQ(log().first(), QStringLiteral("[INFO] set_sticky_always_on_top task_id=1 always_on_top=false"));
}

TEST_F(CommandsTest, FocusMainWindow)
{
    // Without a main window the command still answers ok and leaves just a warning; the three
    // posts below come from the second call.
    EXPECT_TRUE(call(QStringLiteral("focus_main_window")).ok);
    shell.existing = {QStringLiteral("main")};
    EXPECT_TRUE(call(QStringLiteral("focus_main_window")).ok);
    EXPECT_THAT(log(),
        ElementsAre("[INFO] focus_main_window called", "[WARN] main window not found for focus",
            "[INFO] focus_main_window called", "[INFO] main window focused"));
    EXPECT_THAT(shell.posted,
        ElementsAre(FakeWindowShell::Posted {QStringLiteral("main"), WindowOp::Unminimize},
            FakeWindowShell::Posted {QStringLiteral("main"), WindowOp::Show},
            FakeWindowShell::Posted {QStringLiteral("main"), WindowOp::SetFocus}));
}

TEST_F(CommandsTest, WindowControlsActOnTheCaller)
{
    // Both windows exist, so a control that acted on main instead of the calling window would show
    // up in the posted labels.
    shell.existing = {QStringLiteral("main"), QStringLiteral("sticky-1")};
    const QString sticky = QStringLiteral("sticky-1");
    ASSERT_TRUE(call(QStringLiteral("minimize_window"), {}, sticky).ok);
    ASSERT_TRUE(call(QStringLiteral("hide_window"), {}, sticky).ok);
    ASSERT_TRUE(call(QStringLiteral("close_window"), {}, sticky).ok);
    EXPECT_THAT(shell.posted,
        ElementsAre(FakeWindowShell::Posted {sticky, WindowOp::Minimize},
            FakeWindowShell::Posted {sticky, WindowOp::Hide}, FakeWindowShell::Posted {sticky, WindowOp::Hide}));
    EXPECT_TRUE(shell.broadcasts.empty()); // hidden, not closed: no "sticky:closed"
    EXPECT_THAT(log(),
        ElementsAre("[INFO] minimize_window called, label=sticky-1", "[INFO] hide_window called, label=sticky-1",
            "[INFO] close_window called, label=sticky-1", "[INFO] main window hidden, app keeps running in tray"));
}

TEST_F(CommandsTest, MaximizeTogglesOnTheAnswer)
{
    shell.existing = {QStringLiteral("main")};
    shell.maximized = false;
    call(QStringLiteral("maximize_window"));
    shell.maximized = true;
    call(QStringLiteral("maximize_window"));
    // An unknown state is treated like a window that is not maximized, so the button still does
    // something.
    shell.maximized = std::nullopt; // the question failed
    call(QStringLiteral("maximize_window"));
    const QString main = QStringLiteral("main");
    EXPECT_THAT(shell.posted,
        ElementsAre(FakeWindowShell::Posted {main, WindowOp::Maximize},
            FakeWindowShell::Posted {main, WindowOp::Unmaximize}, FakeWindowShell::Posted {main, WindowOp::Maximize}));
}

TEST_F(CommandsTest, LogMessageWritesTheGivenLevelUnchanged)
{
    // The lowercase level has to come out exactly as given, without being changed to the uppercase
    // form that the dispatcher's own lines use.
    ASSERT_TRUE(call(QStringLiteral("log_message"), {{"level", "debug"}, {"message", "x"}}).ok);
    EXPECT_THAT(logs.lines(), ElementsAre("[1700000000] [debug] x"));
}

TEST_F(CommandsTest, SendNotificationPassesTheServiceError)
{
    ASSERT_TRUE(call(QStringLiteral("send_notification"), {{"title", "提醒"}, {"body", "开会"}}).ok);
    notifier.failure = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
    const CommandResult failed = call(QStringLiteral("send_notification"), {{"title", "t"}, {"body", "b"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
    // The fake records a notification before returning its failure, so the rejected one counts as
    // well.
    EXPECT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(log().first(), QStringLiteral("[INFO] send_notification title=提醒 body=开会"));
}

TEST_F(CommandsTest, ArgumentErrorsNameCommandAndKeyAndRunNothing)
{
    struct Case {
        const char *command;
        QJsonObject args;
        const char *key;
    };
    // Missing required keys and wrong types are both refused, with no conversion: the number 5 is
    // not taken as an id, nor the string "10" as a coordinate. Optional keys such as x, or the
    // modal's taskId, are still checked when present.
    const Case cases[] = {
        {"create_sticky_window", {}, "taskId"},
        {"create_sticky_window", {{"taskId", 5}}, "taskId"},
        {"create_sticky_window", {{"taskId", "a"}, {"x", "10"}}, "x"},
        {"close_sticky_window", {{"taskId", true}}, "taskId"},
        {"set_sticky_always_on_top", {{"taskId", "a"}, {"alwaysOnTop", "yes"}}, "alwaysOnTop"},
        {"set_sticky_always_on_top", {{"taskId", "a"}}, "alwaysOnTop"},
        {"create_task_modal_window", {{"mode", 1}}, "mode"},
        {"create_task_modal_window", {{"mode", "edit"}, {"taskId", 3}}, "taskId"},
        {"log_message", {{"level", "INFO"}}, "message"},
        {"send_notification", {{"title", "t"}, {"body", QJsonArray {}}}, "body"},
    };
    for (const Case &c : cases) {
        const CommandResult result = call(QString::fromLatin1(c.command), c.args);
        EXPECT_FALSE(result.ok) << c.command;
        EXPECT_THAT(result.error.toStdString(), HasSubstr(c.command));
        EXPECT_THAT(result.error.toStdString(), HasSubstr(std::string("`") + c.key + "`"));
    }
    // Arguments are checked before the command does its work, including its first log line, so a
    // refused call leaves no trace in the log.
    EXPECT_TRUE(shell.builds.empty());
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(CommandsTest, UnknownCommandIsRejected)
{
    const CommandResult result = call(QStringLiteral("rm_rf"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(dispatcher.handles(QStringLiteral("rm_rf")));
    EXPECT_TRUE(dispatcher.handles(QStringLiteral("close_window")));
}

TEST_F(CommandsTest, TaskModalIsReplacedAndReportsItsClose)
{
    shell.existing = {QStringLiteral("main")};
    ASSERT_TRUE(call(QStringLiteral("create_task_modal_window"), {{"mode", "edit"}, {"taskId", "t 1"}}).ok);
    // Finishing the build makes task-modal an existing window, which sends the next create down
    // the replacement path.
    shell.finishBuilds();
    ASSERT_TRUE(call(QStringLiteral("create_task_modal_window"), {{"mode", "create"}, {"defaultDueDate", "d"}}).ok);

    ASSERT_EQ(shell.builds.size(), 2u);
    const WindowSpec &first = shell.builds[0].spec;
    EXPECT_EQ(first.label, QStringLiteral("task-modal"));
    // The id is percent-encoded in the URL, "t 1" becoming "t%201", while the log below shows it
    // raw.
    EXPECT_EQ(first.url, QStringLiteral("index.html#/task-modal?mode=edit&taskId=t%201"));
    EXPECT_EQ(first.title, QStringLiteral("Corvane - 任务"));
    EXPECT_EQ(first.size.width, 600);
    EXPECT_EQ(first.size.height, 918);
    EXPECT_EQ(first.minSize->width, 480);
    EXPECT_EQ(first.minSize->height, 400);
    EXPECT_FALSE(first.maxSize);
    EXPECT_FALSE(first.position);
    EXPECT_TRUE(first.decorations);
    EXPECT_FALSE(first.alwaysOnTop);
    // The argument is called defaultDueDate but the page's query parameter is defaultDue, so the
    // two names must not be mixed up.
    EXPECT_EQ(shell.builds[1].spec.url, QStringLiteral("index.html#/task-modal?mode=create&defaultDue=d"));
    EXPECT_THAT(shell.posted, ElementsAre(FakeWindowShell::Posted {QStringLiteral("task-modal"), WindowOp::Close}));

    // Unlike a note, the modal does not broadcast moves; of these two events only the close
    // request reaches the windows, with a null payload.
    shell.builds[0].onEvent({WindowEvent::Kind::Moved, 1, 1, 1, 1, 1, false});
    shell.builds[0].onEvent({WindowEvent::Kind::CloseRequested, 0, 0, 0, 0, 1, false});
    ASSERT_EQ(shell.broadcasts.size(), 1u);
    EXPECT_EQ(shell.broadcasts[0].event, QStringLiteral("task-modal:closed"));
    EXPECT_TRUE(shell.broadcasts[0].payload.isNull());

    // The second build is never finished, so there is no success line for mode=create.
    EXPECT_THAT(log(),
        ElementsAre("[INFO] create_task_modal_window mode=edit task_id=Some(\"t 1\")",
            "[INFO] task-modal window built successfully mode=edit",
            "[INFO] create_task_modal_window mode=create task_id=None",
            "[INFO] task-modal already exists, closing old one"));
}

TEST_F(CommandsTest, FocusAndCheckTaskModal)
{
    EXPECT_EQ(call(QStringLiteral("focus_task_modal_window")).value, QJsonValue(false));
    EXPECT_EQ(call(QStringLiteral("check_task_modal_exists")).value, QJsonValue(false));
    EXPECT_TRUE(shell.broadcasts.empty());
    shell.existing = {QStringLiteral("task-modal")};
    EXPECT_EQ(call(QStringLiteral("focus_task_modal_window")).value, QJsonValue(true));
    EXPECT_EQ(call(QStringLiteral("check_task_modal_exists")).value, QJsonValue(true));
    // Four calls give one broadcast: only a focus that found the modal sends it. The check command
    // neither broadcasts nor logs, so both log lines below come from the focus calls.
    ASSERT_EQ(shell.broadcasts.size(), 1u);
    EXPECT_EQ(shell.broadcasts[0].event, QStringLiteral("task-modal:focus"));
    EXPECT_THAT(log(), ElementsAre("[INFO] focus_task_modal_window called", "[INFO] focus_task_modal_window called"));
}

TEST_F(CommandsTest, SecretsAnswerWhenTheStoreDoesAndNeverReachTheLog)
{
    // The store has not answered yet, so call() returns its placeholder; the real reply is
    // appended to replies by answer().
    EXPECT_EQ(call(QStringLiteral("write_secret"), {{"key", "corvane_access_token"}, {"value", "s3cret"}}).error,
        QStringLiteral("<pending>"));
    secrets.answer();
    // Two reads wait at once and a single answer() settles both, in the order they were sent,
    // giving replies 1 and 2.
    call(QStringLiteral("read_secret"), {{"key", "corvane_access_token"}});
    call(QStringLiteral("read_secret"), {{"key", "missing"}});
    secrets.answer();
    // Writing null removes the entry, which is why the store ends up empty.
    call(QStringLiteral("write_secret"), {{"key", "corvane_access_token"}, {"value", QJsonValue::Null}});
    secrets.answer();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[1].value, QJsonValue(QStringLiteral("s3cret")));
    // A key that is not stored is a success with a null value, not an error, so callers have to
    // check the value.
    EXPECT_TRUE(replies[2].ok);
    EXPECT_TRUE(replies[2].value.isNull());
    EXPECT_TRUE(secrets.entries.empty());
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST_F(CommandsTest, SecretErrorsAndBadKeys)
{
    secrets.failure = QStringLiteral("No keychain service available");
    call(QStringLiteral("read_secret"), {{"key", "k"}});
    secrets.answer();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].error, QStringLiteral("No keychain service available"));

    for (const QJsonObject &args :
        {QJsonObject {{"key", "../etc/passwd"}}, QJsonObject {{"key", ""}}, QJsonObject {{"key", 5}}, QJsonObject {}}) {
        const CommandResult result = call(QStringLiteral("read_secret"), args);
        EXPECT_FALSE(result.ok);
        // Shows that the key was refused at once: a request that had reached the store would also
        // have ok false, but with the placeholder as its error.
        EXPECT_NE(result.error, QStringLiteral("<pending>"));
    }
    // A secret must be a string or null. The placeholder would pass this check too, so the empty
    // waiting list below is what proves that nothing was queued.
    EXPECT_FALSE(call(QStringLiteral("write_secret"), {{"key", "k"}, {"value", 3}}).ok);
    EXPECT_TRUE(secrets.waiting.empty());
}

TEST_F(CommandsTest, DescribeDeviceAnswersProductSystemAndHostToAnyWindow)
{
    const QJsonObject expected {
        {"product", "Zorvik Corvane"}, {"os", "Debian GNU/Linux 12 (bookworm)"}, {"host", "desk-7"}};
    // The reply does not depend on the calling window, and the unknown argument is passed over
    // instead of being refused.
    for (const QString caller : {QStringLiteral("main"), QStringLiteral("sticky-1"), QStringLiteral("task-modal")}) {
        const CommandResult result = call(QStringLiteral("describe_device"), {{"ignored", 1}}, caller);
        ASSERT_TRUE(result.ok) << caller.toStdString();
        EXPECT_EQ(result.value.toObject(), expected);
    }
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(shell.posted.empty());

    // The real one names the operating system whatever it is, and keeps the product as given.
    const DeviceDescription here = describeThisDevice(QStringLiteral("Zorvik Corvane"));
    EXPECT_EQ(here.product, QStringLiteral("Zorvik Corvane"));
    // The system name depends on the machine running the test, so it can only be checked for being
    // present.
    EXPECT_FALSE(here.os.isEmpty());
}
