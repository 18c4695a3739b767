/*
 * Checks how a request path is mapped to an asset key and how a content type is chosen.
 * resolveAssetPath asks a predicate from the caller which keys exist, so the tests need no real
 * files.
 */
#include "core/assets.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace corvane;

TEST(AssetLookupTest, FallbackOrder)
{
    // Holding both `about` and `about.html` shows that an exact key wins. `/docs` has neither an
    // exact nor an .html match and ends at docs/index.html, while `/sticky` matches nothing and
    // falls back to index.html.
    const QSet<QString> table
        = {QStringLiteral("index.html"), QStringLiteral("desktop-callback.html"), QStringLiteral("assets/index-abc.js"),
            QStringLiteral("docs/index.html"), QStringLiteral("about"), QStringLiteral("about.html")};
    const auto exists = [&table](const QString &key) { return table.contains(key); };
    struct Case {
        const char *path;
        const char *expected;
    };
    const Case cases[] = {
        {"/", "index.html"},
        {"", "index.html"},
        {"/index.html", "index.html"},
        {"/assets/index-abc.js", "assets/index-abc.js"},
        {"/desktop-callback", "desktop-callback.html"},
        {"/desktop-callback.html/", "desktop-callback.html"},
        {"/docs", "docs/index.html"},
        {"/docs/", "docs/index.html"},
        {"/about", "about"},
        {"/sticky", "index.html"},
        {"/assets/missing.js", "index.html"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveAssetPath(QString::fromLatin1(c.path), exists), QString::fromLatin1(c.expected)) << c.path;
}

TEST(AssetLookupTest, MissIsNotFound)
{
    // Not even the index.html fallback exists here.
    EXPECT_FALSE(resolveAssetPath(QStringLiteral("/x"), [](const QString &) { return false; }));
    // The predicate accepts every key, so the refusal has to come from the path itself, which
    // climbs out with `..`.
    EXPECT_FALSE(
        resolveAssetPath(QStringLiteral("/../qtwebchannel/qwebchannel.js"), [](const QString &) { return true; }));
}

TEST(AssetContentTypeTest, FromExtensionThenContent)
{
    struct Case {
        const char *path;
        QByteArray content;
        QByteArray expected;
    };
    // Names without an extension are judged by their first bytes; the dot in `dir.v2/blob` belongs
    // to the directory and must not count.
    const Case cases[] = {
        {"index.html", "<!doctype html>", "text/html"},
        {"assets/index-oNi16_2-.js", "", "text/javascript"},
        {"assets/index.CSS", "", "text/css"},
        {"corvane_logo.png", "", "image/png"},
        {"favicon.ico", "", "image/x-icon"},
        {"sw-push.js", "", "text/javascript"},
        {"LICENSE", "\x89PNG\r\n", "image/png"},
        {"noext", "  <html>", "text/html"},
        {"dir.v2/blob", "\x01\x02", "application/octet-stream"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(contentTypeFor(QString::fromLatin1(c.path), c.content), c.expected) << c.path;
}
