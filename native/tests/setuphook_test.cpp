#include "core/setuphook.h"
#include "fakewindowshell.h"
#include "logfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::FakeWindowShell;
using ::testing::ElementsAre;

namespace {
class SetupHookTest : public ::testing::Test {
protected:
    SetupDependencies deps()
    {
        return {
            .shell = shell,
            .log = logs.log,
            .createTray = [this] { return trayError; },
            .registerShortcuts = [this] { return shortcutError; },
            .startThread =
                [this](std::function<void()> job) {
                    if (!threadsWork)
                        return false;
                    jobs.push_back(std::move(job));
                    return true;
                },
            .fatal = [this](const QString &message) { fatalMessage = message; },
            .revealDelay = std::chrono::milliseconds(0),
        };
    }

    FakeWindowShell shell;
    corvane::testing::LogFixture logs;
    std::optional<QString> trayError;
    std::optional<QString> shortcutError;
    bool threadsWork = true;
    std::vector<std::function<void()>> jobs;
    QString fatalMessage;
};
} // namespace

TEST_F(SetupHookTest, DecoratesThenRevealsTheMainWindowFromAThread)
{
    shell.existing = {QStringLiteral("main")};
    runSetupHook(deps());
    EXPECT_THAT(logs.messages(), ElementsAre("[INFO] setup START", "[INFO] setup END"));
    const QString main = QStringLiteral("main");
    EXPECT_THAT(shell.posted, ElementsAre(FakeWindowShell::Posted {main, WindowOp::EnableDecorations}));
    ASSERT_EQ(jobs.size(), 1u);
    jobs[0]();
    EXPECT_THAT(shell.posted,
        ElementsAre(FakeWindowShell::Posted {main, WindowOp::EnableDecorations},
            FakeWindowShell::Posted {main, WindowOp::Reveal}));
}

TEST_F(SetupHookTest, FailuresAreLoggedAndStartUpGoesOn)
{
    trayError = QStringLiteral("no tray");
    shortcutError = QStringLiteral("grab failed");
    runSetupHook(deps());
    EXPECT_THAT(logs.messages(),
        ElementsAre("[INFO] setup START", "[ERROR] tray create failed (non-fatal): no tray",
            "[ERROR] shortcut register failed (non-fatal): grab failed", "[ERROR] main window not found in setup",
            "[INFO] setup END"));
    EXPECT_TRUE(jobs.empty()); // no reveal thread without a main window
    EXPECT_TRUE(fatalMessage.isEmpty());
}

TEST_F(SetupHookTest, ThreadThatCannotStartIsFatal)
{
    shell.existing = {QStringLiteral("main")};
    threadsWork = false;
    runSetupHook(deps());
    EXPECT_EQ(fatalMessage, QStringLiteral("failed to spawn thread"));
    EXPECT_THAT(logs.messages(), ElementsAre("[INFO] setup START"));
}
