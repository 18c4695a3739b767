#include "core/platformgate.h"
#include "fakewindowshell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>

using namespace corvane;
using corvane::testing::FakeWindowShell;
using ::testing::ElementsAre;

namespace {
class PlatformGateTest : public ::testing::Test {
protected:
    PlatformGateTest() { shell.existing = {QStringLiteral("main"), QStringLiteral("sticky-1")}; }
    static AppConfig makeConfig()
    {
        AppConfig config;
        config.productName = QStringLiteral("Zorvik Corvane");
        config.version = QStringLiteral("0.2.0");
        return config;
    }
    CommandResult call(const char *operation, QJsonObject args = {}, const char *caller = "main")
    {
        return gate.call(QString::fromUtf8(caller), QString::fromLatin1(operation), args);
    }

    FakeWindowShell shell;
    PermissionTable permissions = PermissionTable::fromJson({{"windows", QJsonArray {"main", "sticky-*"}},
        {"permissions",
            QJsonArray {"window.minimize", "window.isMaximized", "window.toggleMaximize", "window.title",
                "window.setAlwaysOnTop", "event.emit", "app.version", "shell.open", "autostart.enable"}}});
    AppConfig config = makeConfig();
    PlatformGate gate {shell, permissions, config};
};
} // namespace

TEST_F(PlatformGateTest, RefusesWhatTheTableDoesNotGrant)
{
    EXPECT_FALSE(call("window.setTitle").ok);
    EXPECT_FALSE(call("window.minimize", {}, "task-modal").ok);
    EXPECT_TRUE(shell.posted.empty());
}

TEST_F(PlatformGateTest, WindowOperationsActOnTheCaller)
{
    EXPECT_TRUE(call("window.minimize", {}, "sticky-1").ok);
    EXPECT_TRUE(call("window.toggleMaximize").ok);
    EXPECT_TRUE(call("window.setAlwaysOnTop", {{"alwaysOnTop", false}}).ok);
    EXPECT_FALSE(call("window.setAlwaysOnTop", {{"alwaysOnTop", "no"}}).ok);
    EXPECT_THAT(shell.posted,
        ElementsAre(FakeWindowShell::Posted {QStringLiteral("sticky-1"), WindowOp::Minimize},
            FakeWindowShell::Posted {QStringLiteral("main"), WindowOp::Maximize},
            FakeWindowShell::Posted {QStringLiteral("main"), WindowOp::ClearAlwaysOnTop}));
    EXPECT_EQ(call("window.isMaximized").value, QJsonValue(false));
    EXPECT_EQ(call("window.title", {}, "sticky-1").value, QJsonValue(QStringLiteral("title of sticky-1")));
}

TEST_F(PlatformGateTest, EmitBroadcastsWellFormedEventsOnly)
{
    EXPECT_TRUE(call("event.emit", {{"event", "corvane:store-changed"}, {"payload", QJsonObject {}}}).ok);
    EXPECT_FALSE(call("event.emit", {{"event", "bad name with blanks"}}).ok);
    EXPECT_FALSE(call("event.emit", {}).ok);
    ASSERT_EQ(shell.broadcasts.size(), 1u);
    EXPECT_EQ(shell.broadcasts[0].event, QStringLiteral("corvane:store-changed"));
}

TEST_F(PlatformGateTest, RegisteredServicesAnswerAndGrantedButMissingOnesFail)
{
    EXPECT_EQ(call("app.version").value, QJsonValue(QStringLiteral("0.2.0")));
    gate.registerService(QStringLiteral("shell.open"),
        [](const QString &caller, const QJsonObject &) { return CommandResult::success(caller); });
    EXPECT_EQ(call("shell.open", {}, "sticky-1").value, QJsonValue(QStringLiteral("sticky-1")));
    EXPECT_FALSE(call("autostart.enable").ok);
}
