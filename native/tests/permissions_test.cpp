#include "core/permissions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

using namespace corvane;

namespace {
PermissionTable embeddedTable()
{
    QFile file(QStringLiteral(CORVANE_RESOURCES_DIR "/permissions.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return PermissionTable::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}
} // namespace

TEST(GlobTest, StarMatchesAnyRun)
{
    EXPECT_TRUE(globMatches(QStringLiteral("sticky-*"), QStringLiteral("sticky-")));
    EXPECT_TRUE(globMatches(QStringLiteral("sticky-*"), QStringLiteral("sticky-a&b #c")));
    EXPECT_TRUE(globMatches(QStringLiteral("a*b*c"), QStringLiteral("aXbYbc")));
    EXPECT_FALSE(globMatches(QStringLiteral("sticky-*"), QStringLiteral("sticky")));
    EXPECT_FALSE(globMatches(QStringLiteral("main"), QStringLiteral("main2")));
    EXPECT_FALSE(globMatches(QStringLiteral("task-modal"), QStringLiteral("xtask-modal")));
}

TEST(PermissionTableTest, GrantsTheSameToEveryAppWindowAndRefusesTheRest)
{
    const PermissionTable table = embeddedTable();
    struct Case {
        const char *label;
        const char *operation;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "window.minimize", true},
        {"sticky-42", "window.startDragging", true},
        {"sticky-a&b #c", "event.emit", true},
        {"task-modal", "shell.open", true},
        {"main", "http.fetch", true},
        {"main", "autostart.isEnabled", true},
        {"main", "deepLink.getCurrent", true},
        {"main", "window.unminimize", false},
        {"main", "window.setSize", false},
        {"main", "window.setPosition", false},
        {"main", "window.setDecorations", false},
        {"main", "window.setTitle", false},
        {"main", "notification.notify", false},
        {"main", "deepLink.register", false},
        {"main", "globalShortcut.unregister", false},
        {"main", "globalShortcut.isRegistered", false},
        {"other", "window.minimize", false},
        {"task-modal-2", "window.minimize", false},
        {"", "window.minimize", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table.allows(QString::fromUtf8(c.label), QString::fromLatin1(c.operation)), c.allowed)
            << c.label << " " << c.operation;
}

TEST(HttpScopeTest, OnlyTheServiceOriginFollowedBySlash)
{
    struct Case {
        const char *base;
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://svc.example", "https://svc.example/api/v1/tasks", true},
        {"https://svc.example/", "https://svc.example/api/v1/tasks?x=1", true},
        {"https://svc.example", "https://svc.example/", true},
        {"https://svc.example", "https://svc.example", false},
        {"https://svc.example", "http://svc.example/api", false},
        {"https://svc.example", "https://api.svc.example/x", false},
        {"https://svc.example", "https://svc.example.evil/x", false},
        {"https://svc.example", "https://svc.example.evil", false},
        {"https://svc.example", "https://svc.example@evil/x", false},
        {"https://svc.example", "https://svc.example:8443/x", false},
        {"https://svc.example", "https://evil.example/https://svc.example/", false},
        {"https://svc.example", "wss://svc.example/x", false},
        {"https://svc.example", "https://svc.example/a b", false},
        {"https://svc.example", "https://svc.example/\\evil", false},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787/api/v1/auth/guest", true},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8788/api", false},
        {"http://127.0.0.1:8787", "http://127.0.0.1/api", false},
        {"http://127.0.0.1:8787", "https://127.0.0.1:8787/api", false},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787@evil/api", false},
        {"http://localhost:9000", "http://localhost:9000/x", true},
        {"http://svc.example", "http://svc.example/api", false},
        {"not a url", "not a url/x", false},
        {"https://user:pw@svc.example", "https://user:pw@svc.example/x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpScope(QString::fromLatin1(c.base)).allows(QString::fromLatin1(c.url)), c.allowed)
            << c.base << " " << c.url;
}
