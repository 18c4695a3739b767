/*
 * Tests the buffer that passes an HTTP answer to a page in parts, and the table that gives such
 * buffers their addresses. A body collects appended bytes until a reader takes them, then ends as
 * finished or failed. The routes map an address to a body without owning it, so both removal and
 * the body's destruction must clear the entry.
 */
#include "core/httpbody.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace corvane;

TEST(HttpBodyTest, PartsHandOutWhatArrivedUntilTheEnd)
{
    HttpBody body;
    int changes = 0;
    QObject::connect(&body, &HttpBody::changed, [&] { ++changes; });

    EXPECT_FALSE(body.partReady()) << "nothing yet: the page's request waits";
    body.append("first chunk, ");
    body.append("");
    body.append("second");
    EXPECT_TRUE(body.partReady());
    EXPECT_EQ(body.takePart(), QByteArray("first chunk, second"));
    EXPECT_FALSE(body.partReady()) << "taken, and more may come";
    body.append("third");
    body.finish();
    EXPECT_EQ(body.state(), HttpBody::State::Finished);
    EXPECT_EQ(body.takePart(), QByteArray("third"));
    // The buffer is empty again here, yet a part is ready: an empty part after the finish is how a
    // reader learns of the end.
    EXPECT_TRUE(body.partReady()) << "the end itself is a part";
    body.append("late");
    EXPECT_TRUE(body.takePart().isEmpty()) << "nothing is added after the end";
    // Six calls are made but four count: three appends with data and the finish. The empty append
    // and the late one signal nothing.
    EXPECT_EQ(changes, 4) << "each append and the end wake a waiting request";
}

TEST(HttpBodyTest, AFailedBodyHandsOutNothing)
{
    HttpBody body;
    body.append("partial");
    // The bytes appended before the failure were not taken yet, and they must be dropped.
    body.fail();
    EXPECT_TRUE(body.partReady());
    EXPECT_TRUE(body.takePart().isEmpty()) << "a cut-off body never reads as if it were whole";
    body.finish();
    EXPECT_EQ(body.state(), HttpBody::State::Failed) << "a finish after the failure changes nothing";
}

TEST(HttpBodyRoutesTest, AddressesAreUnguessableAndOnlyOnTheAppOrigin)
{
    HttpBodyRoutes routes(QUrl(QStringLiteral("corvane://app/")));
    HttpBody first;
    HttpBody second;
    const QUrl firstUrl = routes.add(&first);
    const QUrl secondUrl = routes.add(&second);

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^corvane://app/\\.native-http/[0-9a-f]{32}$"))
                    .match(firstUrl.toString())
                    .hasMatch())
        << firstUrl.toString().toStdString();
    EXPECT_NE(firstUrl, secondUrl);
    EXPECT_TRUE(routes.isBodyUrl(firstUrl));
    EXPECT_EQ(routes.find(firstUrl), &first);
    EXPECT_EQ(routes.find(firstUrl), &first) << "an address serves every part of its body";

    // Wrong addresses that stay close to a valid one: an added query, another host, another token
    // of equal length, no token, and an ordinary page path.
    QUrl withQuery = firstUrl;
    withQuery.setQuery(QStringLiteral("x=1"));
    QUrl otherHost = firstUrl;
    otherHost.setHost(QStringLiteral("evil"));
    QUrl otherToken = firstUrl;
    otherToken.setPath(QStringLiteral("/.native-http/") + QString(32, QLatin1Char('0')));
    for (const QUrl &wrong : {withQuery, otherHost, otherToken, QUrl(QStringLiteral("corvane://app/.native-http/")),
             QUrl(QStringLiteral("corvane://app/index.html"))})
        EXPECT_EQ(routes.find(wrong), nullptr) << wrong.toString().toStdString();

    routes.remove(firstUrl);
    EXPECT_EQ(routes.find(firstUrl), nullptr) << "a body handed out to its end is gone";
    EXPECT_EQ(routes.find(secondUrl), &second);
}

TEST(HttpBodyRoutesTest, ABodyThatWentIsForgotten)
{
    HttpBodyRoutes routes(QUrl(QStringLiteral("corvane://app/")));
    auto *body = new HttpBody;
    const QUrl url = routes.add(body);
    // No `remove` call comes first, so the routes must notice the deletion themselves; otherwise
    // `find` would return a dangling pointer.
    delete body;
    EXPECT_EQ(routes.size(), 0);
    EXPECT_EQ(routes.find(url), nullptr);
}
