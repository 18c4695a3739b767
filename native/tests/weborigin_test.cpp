#include "core/weborigin.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(WebOriginTest, OnlyALoopbackDevServerWithAPortIsAccepted)
{
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("http://localhost:5173/")},
        {QStringLiteral("http://localhost:5173"), QStringLiteral("http://localhost:5173/")},
        {QStringLiteral("http://127.0.0.1:4000/"), QStringLiteral("http://127.0.0.1:4000/")},
        {QStringLiteral("http://[::1]:5173"), QStringLiteral("http://[::1]:5173/")},
        {QStringLiteral("http://LOCALHOST:5173"), QStringLiteral("http://localhost:5173/")},
        {QStringLiteral("http://localhost"), QString()},
        {QStringLiteral("https://localhost:5173"), QString()},
        {QStringLiteral("http://example.com:5173"), QString()},
        {QStringLiteral("http://localhost.example.com:5173"), QString()},
        {QStringLiteral("http://user@localhost:5173"), QString()},
        {QStringLiteral("http://localhost:5173/app/"), QString()},
        {QStringLiteral("http://localhost:5173/?x=1"), QString()},
        {QStringLiteral("file:///tmp/index.html"), QString()},
        {QStringLiteral("not a url"), QString()},
    };
    for (const auto &[text, expected] : cases) {
        const auto origin = devServerOrigin(text);
        EXPECT_EQ(origin ? origin->toString() : QString(), expected) << text.toStdString();
    }
}

TEST(WebOriginTest, SameOriginComparesSchemeHostAndPort)
{
    const QUrl dev(QStringLiteral("http://localhost:5173/"));
    EXPECT_TRUE(isSameOrigin(dev, QUrl(QStringLiteral("http://localhost:5173/index.html#/sticky?taskId=1"))));
    EXPECT_FALSE(isSameOrigin(dev, QUrl(QStringLiteral("http://localhost:5174/index.html"))));
    EXPECT_FALSE(isSameOrigin(dev, QUrl(QStringLiteral("https://localhost:5173/"))));
    EXPECT_TRUE(isSameOrigin(embeddedWebOrigin(), QUrl(QStringLiteral("corvane://app/index.html"))));
    EXPECT_FALSE(isSameOrigin(embeddedWebOrigin(), QUrl(QStringLiteral("corvane://other/index.html"))));
}
