/*
 * Checks parseAppConfig against the config.json in the resources directory and against input that
 * lacks required parts. The first test pins the values of that JSON file, so a change there has to
 * be matched here.
 */
#include "core/appconfig.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace corvane;

TEST(AppConfigTest, EmbeddedConfigurationHasTheMainWindow)
{
    QFile file(QStringLiteral(CORVANE_RESOURCES_DIR "/config.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AppConfigResult parsed = parseAppConfig(QJsonDocument::fromJson(file.readAll()).object());
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    const AppConfig &config = parsed.config;
    EXPECT_EQ(config.productName, QStringLiteral("Zorvik Corvane"));
    EXPECT_EQ(config.version, QStringLiteral("0.2.0"));
    EXPECT_EQ(config.identifier, QStringLiteral("com.corvane.app"));
    EXPECT_EQ(config.deepLinkSchemes, QStringList {QStringLiteral("com.corvane.app")});
    // Fatal on purpose: first() below must not run on an empty list.
    ASSERT_EQ(config.windows.size(), 1);
    const WindowSpec &main = config.windows.first();
    EXPECT_EQ(main.label, QStringLiteral("main"));
    EXPECT_EQ(main.url, QStringLiteral("index.html"));
    EXPECT_EQ(main.title, QStringLiteral("Zorvik Corvane"));
    EXPECT_EQ(main.size.width, 1024);
    EXPECT_EQ(main.size.height, 700);
    EXPECT_EQ(main.minSize->width, 800);
    EXPECT_EQ(main.minSize->height, 600);
    EXPECT_TRUE(main.centered);
    EXPECT_FALSE(main.decorations);
    EXPECT_FALSE(main.alwaysOnTop);
}

TEST(AppConfigTest, IncompleteConfigurationIsAnError)
{
    EXPECT_FALSE(parseAppConfig(QJsonObject {}).error.isEmpty());
    // Name, version, identifier and a labelled window are present, but the window has no url. The
    // error is checked for being set, not for its wording.
    const QJsonObject windowWithoutUrl {{"productName", "p"}, {"version", "1"}, {"identifier", "i"},
        {"windows", QJsonArray {QJsonObject {{"label", "main"}}}}};
    EXPECT_FALSE(parseAppConfig(windowWithoutUrl).error.isEmpty());
}
