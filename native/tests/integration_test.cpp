/*
 * Tests how the app meets the desktop around it: links handed to it, addresses it sends out, and
 * files that register it as a scheme handler or start it at login. Most tests feed strings to
 * functions and compare the resulting text. The deep link hub runs against the fake window shell,
 * whose recorded broadcasts show what pages would be told. The autostart tests use real files in a
 * temporary directory.
 */
#include "core/autostart.h"
#include "core/deeplinks.h"
#include "core/desktopentries.h"
#include "core/externalurl.h"
#include "fakewindowshell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace corvane;
using ::testing::ElementsAre;

TEST(DeepLinkTest, KeepsOnlyTheAppScheme)
{
    // The scheme must stand at the very start and match in full: a link inside another address or
    // a path does not count, nor does a longer scheme that begins with the app's. Case is ignored
    // in the comparison, but the accepted link keeps its spelling.
    const QStringList candidates = {QStringLiteral("com.corvane.app://auth?code=abc&state=s"),
        QStringLiteral("--hidden"), QStringLiteral("https://evil.example/com.corvane.app://auth"),
        QStringLiteral("COM.CORVANE.APP://auth?code=1"), QStringLiteral("com.corvane.app.evil://auth"),
        QStringLiteral("/home/user/com.corvane.app://x")};
    EXPECT_THAT(filterDeepLinks(candidates, QStringLiteral("com.corvane.app")),
        ElementsAre("com.corvane.app://auth?code=abc&state=s", "COM.CORVANE.APP://auth?code=1"));
}

TEST(DeepLinkTest, HubRemembersAndBroadcastsNewLinksOnly)
{
    corvane::testing::FakeWindowShell shell;
    DeepLinkHub hub(shell, QStringLiteral("com.corvane.app"));
    // A delivery without an app link returns an empty list and must not broadcast, so pages are
    // not woken for nothing.
    EXPECT_TRUE(hub.deliver({QStringLiteral("https://example.com")}).isEmpty());
    EXPECT_TRUE(shell.broadcasts.empty());
    hub.deliver({QStringLiteral("com.corvane.app://auth?code=abc&state=s")});
    ASSERT_EQ(shell.broadcasts.size(), 1u);
    EXPECT_EQ(shell.broadcasts[0].event, QStringLiteral("deep-link:urls"));
    EXPECT_EQ(shell.broadcasts[0].payload.toArray(), QJsonArray {"com.corvane.app://auth?code=abc&state=s"});
    EXPECT_THAT(hub.current(), ElementsAre("com.corvane.app://auth?code=abc&state=s"));
}

TEST(ExternalUrlTest, OnlyWebAndMailAddressesLeaveTheApp)
{
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://open.weixin.qq.com/connect/qrconnect?appid=x", true},
        {"http://example.com/", true},
        {"mailto:support@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"com.corvane.app://auth", false},
        {"/usr/bin/xterm", false},
        {"smb://server/share", false},
        {"http:///nohost", false},
        {"", false},
    };
    // `checkExternalUrl` returns a value when it refuses, so an empty result means allowed; hence
    // the negation.
    for (const Case &c : cases)
        EXPECT_EQ(!checkExternalUrl(QUrl(QString::fromLatin1(c.url))).has_value(), c.allowed) << c.url;
}

TEST(DesktopEntryTest, ExecArgumentsAreQuotedAndEscaped)
{
    struct Case {
        const char *argument;
        const char *expected;
    };
    // Two layers of escaping apply: the quoting of an Exec argument, then the escaping of strings
    // in a desktop entry. In `/tmp/a\b` the one backslash becomes two by quoting and four by the
    // string escape. `$` first gains one backslash, which then doubles. `%` is doubled because a
    // single one starts a field code.
    const Case cases[] = {
        {"/usr/bin/corvane", "/usr/bin/corvane"},
        {"/opt/My Apps/corvane", "\"/opt/My Apps/corvane\""},
        {"/tmp/a\"b", "\"/tmp/a\\\\\"b\""},
        {"/tmp/$HOME", "\"/tmp/\\\\$HOME\""},
        {"/tmp/100%", "\"/tmp/100%%\""},
        {"/tmp/a\\b", "\"/tmp/a\\\\\\\\b\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.expected)) << c.argument;
}

TEST(DesktopEntryTest, EntriesNameTheSchemeAndTheHiddenArgument)
{
    const QString handler = schemeHandlerDesktopEntry(
        QStringLiteral("/opt/corvane"), QStringLiteral("Zorvik Corvane"), QStringLiteral("com.corvane.app"));
    // The line breaks around the text make sure it is a whole line, not part of a longer one. `%u`
    // is the field code that the desktop replaces with the opened address.
    EXPECT_TRUE(handler.contains(QStringLiteral("\nExec=/opt/corvane %u\n")));
    EXPECT_TRUE(handler.contains(QStringLiteral("\nMimeType=x-scheme-handler/com.corvane.app;\n")));
    const QString autostart = autostartDesktopEntry(QStringLiteral("/opt/corvane"), QStringLiteral("Zorvik Corvane"));
    EXPECT_TRUE(autostart.contains(QStringLiteral("\nExec=/opt/corvane --hidden\n")));
    const QString plist = launchAgentPlist(QStringLiteral("com.corvane.app"), QStringLiteral("/Apps/A&B.app/x"));
    // The path lands in XML, so its `&` must be written as `&amp;`, and `--hidden` must follow as
    // a separate argument.
    EXPECT_TRUE(plist.contains(QStringLiteral("<string>/Apps/A&amp;B.app/x</string>\n    <string>--hidden</string>")));
    EXPECT_TRUE(plist.contains(QStringLiteral("<key>RunAtLoad</key>\n  <true/>")));
}

TEST(DesktopEntryTest, MimeAppsListGetsTheHandlerAndKeepsTheRest)
{
    struct Case {
        const char *before;
        const char *after;
    };
    // An empty file gets a new section, and an existing section gets the handler directly below
    // its heading. An older handler for the scheme is replaced rather than duplicated. The same
    // key under `[Added Associations]` is a different setting and must survive, so there a new
    // section is appended.
    const Case cases[] = {
        {"", "[Default Applications]\nx-scheme-handler/com.corvane.app=com.corvane.app.desktop\n"},
        {"[Default Applications]\ntext/html=firefox.desktop\n",
            "[Default "
            "Applications]\nx-scheme-handler/com.corvane.app=com.corvane.app.desktop\ntext/html=firefox.desktop\n"},
        {"[Added Associations]\na=b.desktop\n[Default Applications]\nx-scheme-handler/com.corvane.app=old.desktop\n",
            "[Added Associations]\na=b.desktop\n[Default "
            "Applications]\nx-scheme-handler/com.corvane.app=com.corvane.app.desktop\n"},
        {"[Added Associations]\nx-scheme-handler/com.corvane.app=other.desktop\n",
            "[Added Associations]\nx-scheme-handler/com.corvane.app=other.desktop\n[Default Applications]\n"
            "x-scheme-handler/com.corvane.app=com.corvane.app.desktop\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withSchemeHandler(QString::fromUtf8(c.before), QStringLiteral("com.corvane.app"),
                      QStringLiteral("com.corvane.app.desktop")),
            QString::fromUtf8(c.after));
}

TEST(FileAutostartTest, EnableDisableAndQuery)
{
    QTemporaryDir dir;
    // The `autostart` folder does not exist yet, so `enable` has to create it.
    FileAutostart autostart(dir.path() + QStringLiteral("/autostart/com.corvane.app.desktop"), QStringLiteral("entry"));
    EXPECT_FALSE(autostart.isEnabled());
    // `enable` and `disable` return an error when they fail, so a false result here means success.
    EXPECT_FALSE(autostart.disable()); // disabling twice is fine
    EXPECT_FALSE(autostart.enable());
    EXPECT_TRUE(autostart.isEnabled());
    QFile file(autostart.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("entry"));
    EXPECT_FALSE(autostart.disable());
    EXPECT_FALSE(autostart.isEnabled());
}

TEST(FileAutostartTest, UnwritablePlaceIsAnError)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/autostart"));
    // This blocks the folder whatever the user's rights, so the test also holds when run as root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    FileAutostart autostart(dir.path() + QStringLiteral("/autostart/x.desktop"), QStringLiteral("entry"));
    EXPECT_TRUE(autostart.enable().has_value());
    EXPECT_FALSE(autostart.isEnabled());
}
