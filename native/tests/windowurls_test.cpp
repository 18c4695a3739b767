#include "core/windowurls.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

using namespace corvane;

namespace {
// What the page's query parser reads back from the route after "?".
QString readBack(const QString &url, const QString &key)
{
    const QString query = url.section(QLatin1Char('?'), 1);
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

TEST(WindowUrlTest, StickyUrlEncodesTheIdAndTheLabelKeepsIt)
{
    const QString ids[] = {QStringLiteral("42"), QStringLiteral("a&b"), QStringLiteral("x#y"),
        QStringLiteral("with blank"), QStringLiteral("中文?=+%"), QStringLiteral("")};
    for (const QString &id : ids) {
        const QString url = stickyUrl(id);
        EXPECT_TRUE(url.startsWith(QStringLiteral("index.html#/sticky?taskId=")));
        EXPECT_FALSE(url.mid(10).contains(QLatin1Char('&'))) << url.toStdString();
        EXPECT_EQ(url.count(QLatin1Char('#')), 1) << url.toStdString();
        EXPECT_FALSE(url.contains(QLatin1Char(' ')));
        EXPECT_EQ(readBack(url, QStringLiteral("taskId")), id);
        EXPECT_EQ(stickyLabel(id), QStringLiteral("sticky-") + id);
    }
    EXPECT_EQ(stickyUrl(QStringLiteral("a&b #c")), QStringLiteral("index.html#/sticky?taskId=a%26b%20%23c"));
}

TEST(WindowUrlTest, TaskModalUrlAppendsGivenPartsInOrder)
{
    struct Case {
        TaskModalRequest request;
        QString expected;
    };
    const Case cases[] = {
        {{QStringLiteral("edit"), QStringLiteral("t1"), std::nullopt, std::nullopt},
            QStringLiteral("index.html#/task-modal?mode=edit&taskId=t1")},
        {{QStringLiteral("create"), std::nullopt, QStringLiteral("2026-12-16T07:00:00.000Z"), std::nullopt},
            QStringLiteral("index.html#/task-modal?mode=create&defaultDue=2026-12-16T07%3A00%3A00.000Z")},
        {{QStringLiteral("create"), std::nullopt, std::nullopt, std::nullopt},
            QStringLiteral("index.html#/task-modal?mode=create")},
        {{QStringLiteral("create"), QStringLiteral("a&b"), QStringLiteral("d"), QStringLiteral("l #1")},
            QStringLiteral("index.html#/task-modal?mode=create&taskId=a%26b&defaultDue=d&defaultListId=l%20%231")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskModalUrl(c.request), c.expected);
}

TEST(WindowUrlTest, TaskModalValuesRoundTrip)
{
    const TaskModalRequest request {
        QStringLiteral("edit"), QStringLiteral("a&b=c #d"), QStringLiteral("2026-01-01"), QStringLiteral("列表/1")};
    const QString url = taskModalUrl(request);
    EXPECT_EQ(readBack(url, QStringLiteral("mode")), QStringLiteral("edit"));
    EXPECT_EQ(readBack(url, QStringLiteral("taskId")), *request.taskId);
    EXPECT_EQ(readBack(url, QStringLiteral("defaultDue")), *request.defaultDueDate);
    EXPECT_EQ(readBack(url, QStringLiteral("defaultListId")), *request.defaultListId);
}
