/*
 * Drives the client state commands through CommandDispatcher: a command name and JSON arguments go
 * in, a result comes back through a callback, and a change is broadcast by the window shell. A
 * fake shell records the broadcasts, while the store is a real ClientStateStore on a file. A
 * change must bring one `client-state:changed` event that names the changed keys and says whether
 * the queue changed; a command that changes nothing, or fails, must bring none.
 */
#include "clientstatetesting.h"
#include "core/commanddispatcher.h"
#include "fakenotifier.h"
#include "fakesecretstore.h"
#include "fakewindowshell.h"
#include "logfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::compact;
using corvane::testing::json;

namespace {
// Members are built in the order they are declared, so the dispatcher comes last, after what it is
// given.
class ClientStateCommandsTest : public ::testing::Test {
protected:
    CommandResult call(const QString &name, const char *argsJson = "{}")
    {
        // Empty until the callback runs. The dispatcher has to answer before dispatch returns;
        // otherwise the failure `<no answer>` takes the place of a result.
        std::optional<CommandResult> result;
        dispatcher.dispatch({QStringLiteral("sticky-t1"), name, json(argsJson).toObject()},
            [&result](const CommandResult &reply) { result = reply; });
        return result.value_or(CommandResult::failure(QStringLiteral("<no answer>")));
    }
    // The events broadcast since the last look, as "event payload".
    QStringList takeBroadcasts()
    {
        QStringList seen;
        for (const auto &broadcast : shell.broadcasts)
            seen << broadcast.event + QLatin1Char(' ') + compact(broadcast.payload);
        // Cleared so that the next look sees newer broadcasts only.
        shell.broadcasts.clear();
        return seen;
    }
    // Reads through the state_load command, so it holds what a caller of the dispatcher would get.
    QString stored() { return compact(call(QStringLiteral("state_load")).value); }

    corvane::testing::FakeWindowShell shell;
    corvane::testing::LogFixture logs;
    corvane::testing::FakeNotifier notifier;
    corvane::testing::FakeSecretStore secrets;
    // Two entries fill the queue, so a third append is refused.
    ClientStateStore state {logs.dir.filePath(QStringLiteral("client-state.sqlite")), logs.log, {.maxQueueEntries = 2}};
    CommandDispatcher dispatcher {shell, logs.log, notifier, secrets, state, {}};
};

TEST_F(ClientStateCommandsTest, AnswersAndTellsEveryWindowOnlyWhatChanged)
{
    struct Step {
        const char *command;
        const char *args;
        const char *result;
        const char *event; // nullptr: nothing broadcast
    };
    // The steps share one store and depend on their order. After the first cas fails, `user` still
    // holds A, so the second can replace it with B. q1 leaves the queue in the same step that
    // stores `landed:q1`, after which its id can be appended again, as only queued ids count as
    // repeats. The last step reads back what remains: q1 and `user`.
    const Step steps[] = {
        {"state_put", R"({"key":"user","value":{"name":"A"}})", "null", R"({"keys":["user"],"queue":false})"},
        {"state_put", R"({"key":"user","value":{"name":"A"}})", "null", nullptr},
        {"state_cas", R"({"key":"user","expected":null,"value":{"name":"B"}})", R"({"ok":false,"value":{"name":"A"}})",
            nullptr},
        {"state_cas", R"({"key":"user","expected":{"name":"A"},"value":{"name":"B"}})",
            R"({"ok":true,"value":{"name":"B"}})", R"({"keys":["user"],"queue":false})"},
        {"state_cas", R"({"key":"device","expected":null,"value":"d-1"})", R"({"ok":true,"value":"d-1"})",
            R"({"keys":["device"],"queue":false})"},
        {"queue_append", R"({"entry":{"id":"q1","op":"create"}})", R"({"appended":true})",
            R"({"keys":[],"queue":true})"},
        {"queue_append", R"({"entry":{"id":"q1","op":"create"}})", R"({"appended":false})", nullptr},
        {"queue_append", R"({"entry":{"id":"q2","op":"delete"}})", R"({"appended":true})",
            R"({"keys":[],"queue":true})"},
        {"queue_apply", R"({"remove":["gone"]})", "null", nullptr},
        {"queue_apply", "{}", "null", nullptr},
        {"queue_apply", R"({"remove":["q2"],"update":[{"id":"q1","op":"update"}]})", "null",
            R"({"keys":[],"queue":true})"},
        {"queue_apply", R"({"remove":["q1"],"records":{"landed:q1":"s1"}})", "null",
            R"({"keys":["landed:q1"],"queue":true})"},
        {"queue_append", R"({"entry":{"id":"q1","op":"update"}})", R"({"appended":true})",
            R"({"keys":[],"queue":true})"},
        {"queue_apply", R"({"records":{"landed:q1":null}})", "null", R"({"keys":["landed:q1"],"queue":false})"},
        {"state_put", R"({"key":"device","value":null})", "null", R"({"keys":["device"],"queue":false})"},
        {"state_load", "{}", R"({"queue":[{"id":"q1","op":"update"}],"records":{"user":{"name":"B"}}})", nullptr},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(step.command) + " " + step.args);
        const CommandResult result = call(QString::fromLatin1(step.command), step.args);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        // Both sides pass through the same formatter, so spacing in the table does not matter.
        EXPECT_EQ(compact(result.value), compact(json(step.result)));
        // The whole list is compared, so a second broadcast for one change would fail too.
        const QStringList expected = step.event
            ? QStringList {QStringLiteral("client-state:changed ") + compact(json(step.event))}
            : QStringList {};
        EXPECT_EQ(takeBroadcasts(), expected);
    }
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST_F(ClientStateCommandsTest, BadArgumentsAreRefusedAndChangeNothing)
{
    // Something to lose: if a refused command were half carried out, the record or q1 would differ
    // from `before`.
    ASSERT_TRUE(call(QStringLiteral("state_put"), R"({"key":"user","value":"A"})").ok);
    ASSERT_TRUE(call(QStringLiteral("queue_append"), R"({"entry":{"id":"q1"}})").ok);
    // Drops the events of the setup, so that the final check sees those of the refused commands.
    takeBroadcasts();
    const QString before = stored();
    struct Case {
        const char *command;
        const char *args;
        const char *error;
    };
    // The text names the argument, the command and the reason, be it a missing key, a wrong type
    // or a limit of the store. A missing `value` is refused, while a null one would be a delete.
    // The last two cases remove q1 as well, which is valid by itself and must not happen.
    const Case cases[] = {
        {"state_put", "{}", "invalid args `key` for command `state_put`: command state_put missing required key key"},
        {"state_put", R"({"key":"user"})",
            "invalid args `value` for command `state_put`: command state_put missing required key value"},
        {"state_put", R"({"key":7,"value":1})", "invalid args `key` for command `state_put`: expected a string"},
        {"state_put", R"({"key":"","value":1})",
            "invalid args `key` for command `state_put`: must be 1 to 256 characters long"},
        {"state_cas", R"({"key":"user","value":"B"})",
            "invalid args `expected` for command `state_cas`: command state_cas missing required key expected"},
        {"state_cas", R"({"key":"user","expected":"A"})",
            "invalid args `value` for command `state_cas`: command state_cas missing required key value"},
        {"queue_append", "{}",
            "invalid args `entry` for command `queue_append`: command queue_append missing required key entry"},
        {"queue_append", R"({"entry":["q2"]})", "invalid args `entry` for command `queue_append`: expected an object"},
        {"queue_append", R"({"entry":{"id":2}})",
            "invalid args `entry` for command `queue_append`: an entry must be "
            "an object with a non-empty string `id`"},
        {"queue_apply", R"({"remove":"q1"})", "invalid args `remove` for command `queue_apply`: expected an array"},
        {"queue_apply", R"({"remove":["q1",1]})",
            "invalid args `remove` for command `queue_apply`: expected an array of strings"},
        {"queue_apply", R"({"records":["q1"]})",
            "invalid args `records` for command `queue_apply`: expected an object"},
        {"queue_apply", R"({"remove":["q1"],"records":{"":1}})",
            "invalid args `records` for command `queue_apply`: must be 1 to 256 characters long"},
        {"queue_apply", R"({"remove":["q1"],"update":[{"op":"x"}]})",
            "invalid args `update` for command "
            "`queue_apply`: an entry must be an object "
            "with a non-empty string `id`"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const CommandResult result = call(QString::fromLatin1(c.command), c.args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, QString::fromUtf8(c.error));
    }
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(takeBroadcasts().isEmpty());
}

TEST_F(ClientStateCommandsTest, AFullQueueIsAnErrorOfTheCommandNotOfItsArguments)
{
    ASSERT_TRUE(call(QStringLiteral("queue_append"), R"({"entry":{"id":"q1"}})").ok);
    ASSERT_TRUE(call(QStringLiteral("queue_append"), R"({"entry":{"id":"q2"}})").ok);
    takeBroadcasts();

    // The entry itself is valid. Its `secret` must not turn up in the log line expected below,
    // which holds just the command and the reason.
    const CommandResult full = call(QStringLiteral("queue_append"), R"({"entry":{"id":"q3","secret":"s3cr3t"}})");
    EXPECT_FALSE(full.ok);
    // The store names no field for a full queue, and the message opens with the command instead of
    // `invalid args`.
    EXPECT_EQ(full.error, QStringLiteral("queue_append: offline queue is full (2 entries)"));
    EXPECT_TRUE(takeBroadcasts().isEmpty());
    ASSERT_EQ(logs.messages().size(), 1);
    EXPECT_EQ(logs.messages()[0], QStringLiteral("[WARN] queue_append failed: offline queue is full (2 entries)"));
}
} // namespace
