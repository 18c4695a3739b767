#include "core/globalshortcuts.h"
#include "core/traymenu.h"
#include "fakewindowshell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::FakeWindowShell;
using ::testing::ElementsAre;

namespace {
using Posted = FakeWindowShell::Posted;
const QString kMain = QStringLiteral("main");
const Posted kUnminimize {kMain, WindowOp::Unminimize};
const Posted kShow {kMain, WindowOp::Show};
const Posted kFocus {kMain, WindowOp::SetFocus};
const Posted kHide {kMain, WindowOp::Hide};
const Posted kNoteUnminimize {QStringLiteral("sticky-1"), WindowOp::Unminimize};
const Posted kNoteShow {QStringLiteral("sticky-1"), WindowOp::Show};
const Posted kNoteFocus {QStringLiteral("sticky-1"), WindowOp::SetFocus};

QStringList events(const FakeWindowShell &shell)
{
    QStringList names;
    for (const auto &broadcast : shell.broadcasts) {
        EXPECT_TRUE(broadcast.payload.isNull());
        names << broadcast.event;
    }
    return names;
}
} // namespace

TEST(TrayMenuTest, EntriesInOrder)
{
    QStringList rows;
    for (const TrayMenuItem &item : trayMenuItems())
        rows << (item.id.isEmpty() ? QStringLiteral("-") : item.id + QLatin1Char('=') + item.label);
    EXPECT_THAT(rows,
        ElementsAre("show=显示主应用", "show_notes=显示全部便签", "new_task=新建任务", "pomodoro=开始番茄钟",
            "theme=切换主题", "-", "quit=退出"));
    EXPECT_EQ(kTrayTooltip, QStringLiteral("Zorvik Corvane"));
}

TEST(TrayMenuTest, EachEntryWithAndWithoutTheMainWindow)
{
    struct Case {
        const char *id;
        bool mainExists;
        std::vector<Posted> posted;
        QStringList events;
        int quitStatus;
    };
    const Case cases[] = {
        {"show", true, {kUnminimize, kShow, kFocus}, {}, -1},
        {"new_task", true, {kUnminimize, kShow, kFocus}, {QStringLiteral("task:create")}, -1},
        {"pomodoro", true, {kUnminimize, kShow, kFocus}, {QStringLiteral("pomodoro:start")}, -1},
        {"show_notes", true, {kNoteUnminimize, kNoteShow, kNoteFocus}, {}, -1},
        {"theme", true, {}, {QStringLiteral("theme:toggle")}, -1},
        {"quit", true, {}, {}, 0},
        {"unknown", true, {}, {}, -1},
        {"show", false, {}, {}, -1},
        {"new_task", false, {}, {}, -1},
        {"pomodoro", false, {}, {}, -1},
        {"show_notes", false, {kNoteUnminimize, kNoteShow, kNoteFocus}, {}, -1},
        {"theme", false, {}, {}, -1},
        {"quit", false, {}, {}, 0},
    };
    for (const Case &c : cases) {
        FakeWindowShell shell;
        shell.existing = {QStringLiteral("sticky-1")};
        if (c.mainExists)
            shell.existing << kMain;
        int quitStatus = -1;
        handleTrayMenu(QString::fromLatin1(c.id), shell, [&quitStatus](int status) { quitStatus = status; });
        EXPECT_EQ(shell.posted, c.posted) << c.id << c.mainExists;
        EXPECT_EQ(events(shell), c.events) << c.id << c.mainExists;
        EXPECT_EQ(quitStatus, c.quitStatus) << c.id;
    }
}

TEST(TrayMenuTest, IconClickShowsTheMainWindowWhenItExists)
{
    FakeWindowShell shell;
    handleTrayClick(shell);
    EXPECT_TRUE(shell.posted.empty());
    shell.existing = {kMain};
    handleTrayClick(shell);
    EXPECT_THAT(shell.posted, ElementsAre(kUnminimize, kShow, kFocus));
}

TEST(ShortcutHandlerTest, PressesByModifiersAndKey)
{
    struct Case {
        const char *name;
        ShortcutEvent event;
        bool mainVisible;
        std::vector<Posted> posted;
        QStringList events;
    };
    const int ctrlShift = ControlModifier | ShiftModifier;
    const Case cases[] = {
        {"toggle hides a visible window", {ctrlShift, QLatin1Char('T'), true}, true, {kHide}, {}},
        {"toggle shows a hidden window", {ctrlShift, QLatin1Char('T'), true}, false, {kUnminimize, kShow, kFocus}, {}},
        {"release does nothing", {ctrlShift, QLatin1Char('T'), false}, true, {}, {}},
        {"new task", {ControlModifier, QLatin1Char('N'), true}, true, {kUnminimize, kShow, kFocus},
            {QStringLiteral("task:create")}},
        {"lower-case key", {ControlModifier, QLatin1Char('n'), true}, false, {kUnminimize, kShow, kFocus},
            {QStringLiteral("task:create")}},
        {"new sticky", {ctrlShift, QLatin1Char('N'), true}, true, {kUnminimize, kShow, kFocus},
            {QStringLiteral("sticky:create")}},
        {"new task release", {ControlModifier, QLatin1Char('N'), false}, true, {}, {}},
        {"Command+N", {MetaModifier, QLatin1Char('N'), true}, true, {}, {}},
        {"Control+Alt+N", {ControlModifier | AltModifier, QLatin1Char('N'), true}, true, {}, {}},
        {"Control+T", {ControlModifier, QLatin1Char('T'), true}, true, {}, {}},
        {"Control+Shift+X", {ctrlShift, QLatin1Char('X'), true}, true, {}, {}},
        {"Shift+N", {ShiftModifier, QLatin1Char('N'), true}, true, {}, {}},
    };
    for (const Case &c : cases) {
        FakeWindowShell shell;
        shell.existing = {kMain};
        shell.visible = c.mainVisible;
        handleShortcut(c.event, shell);
        EXPECT_EQ(shell.posted, c.posted) << c.name;
        EXPECT_EQ(events(shell), c.events) << c.name;
    }
}

TEST(ShortcutHandlerTest, NothingHappensWithoutTheMainWindow)
{
    for (const ShortcutEvent &event : {ShortcutEvent {ControlModifier | ShiftModifier, QLatin1Char('T'), true},
             ShortcutEvent {ControlModifier, QLatin1Char('N'), true},
             ShortcutEvent {ControlModifier | ShiftModifier, QLatin1Char('N'), true}}) {
        FakeWindowShell shell;
        handleShortcut(event, shell);
        EXPECT_TRUE(shell.posted.empty());
        EXPECT_TRUE(shell.broadcasts.empty());
    }
}

namespace {
class FakeShortcutService : public GlobalShortcutService {
public:
    std::optional<QString> attachError;
    QMap<QString, QString> registerErrors; // name -> error
    QStringList registered;
    std::function<void(const ShortcutEvent &)> handler;

    std::optional<QString> attachHandler(std::function<void(const ShortcutEvent &)> h) override
    {
        if (attachError)
            return attachError;
        handler = std::move(h);
        return std::nullopt;
    }
    std::optional<QString> registerShortcut(const Shortcut &shortcut) override
    {
        if (registerErrors.contains(shortcut.name))
            return registerErrors.value(shortcut.name);
        registered << shortcutText(shortcut);
        return std::nullopt;
    }
};
} // namespace

TEST(ShortcutRegistrationTest, RegistersAllThreeAndWiresTheHandler)
{
    FakeShortcutService service;
    FakeWindowShell shell;
    shell.existing = {kMain};
    QString errors;
    EXPECT_FALSE(registerShortcuts(service, shell, [&errors](const QString &text) { errors += text; }));
    EXPECT_THAT(service.registered, ElementsAre("Control+Shift+T", "Control+N", "Control+Shift+N"));
    EXPECT_TRUE(errors.isEmpty());
    service.handler({ControlModifier, QLatin1Char('N'), true});
    EXPECT_EQ(events(shell), QStringList {QStringLiteral("task:create")});
}

TEST(ShortcutRegistrationTest, FailuresGoToStandardErrorAndNeverFail)
{
    FakeShortcutService service;
    FakeWindowShell shell;
    QString errors;
    const auto collect = [&errors](const QString &text) { errors += text; };

    service.registerErrors
        = {{QStringLiteral("toggle"), QStringLiteral("taken")}, {QStringLiteral("new_sticky"), QStringLiteral("busy")}};
    EXPECT_FALSE(registerShortcuts(service, shell, collect));
    EXPECT_EQ(errors,
        QStringLiteral("[shortcut] toggle register failed (non-fatal): taken\n"
                       "[shortcut] new_sticky register failed (non-fatal): busy\n"));
    EXPECT_THAT(service.registered, ElementsAre("Control+N"));

    errors.clear();
    FakeShortcutService broken;
    broken.attachError = QStringLiteral("no display");
    EXPECT_FALSE(registerShortcuts(broken, shell, collect));
    EXPECT_EQ(errors, QStringLiteral("[shortcut] plugin init failed (non-fatal): no display\n"));
    EXPECT_TRUE(broken.registered.isEmpty());
}
