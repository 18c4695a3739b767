#include <map>

#include <gtest/gtest.h>

#include "app/Config.h"

namespace corvane::app {
namespace {

GetEnv envOf(std::map<std::string, std::string> values)
{
    return [values](const char *name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(ConfigTest, DefaultsToLoopbackAndTheUserDataDir)
{
    const auto parsed = parseConfig({}, envOf({{"HOME", "/home/ann"}}));
    ASSERT_TRUE(parsed.error.empty());
    EXPECT_EQ(parsed.config.host, "127.0.0.1");
    EXPECT_EQ(parsed.config.port, 8787);
    EXPECT_EQ(parsed.config.dataDir, "/home/ann/.local/share/corvane-service");
    EXPECT_EQ(parsed.config.outboxDir, "/home/ann/.local/share/corvane-service/outbox");
    EXPECT_TRUE(parsed.config.corsOrigins.empty());
}

TEST(ConfigTest, FlagsWinOverEnvironment)
{
    const auto parsed = parseConfig({"--listen", "[::1]:0", "--cors-origin", "http://localhost:5173"},
        envOf({{"CORVANE_SERVICE_LISTEN", "0.0.0.0:9000"}, {"CORVANE_SERVICE_CORS_ORIGINS", "http://a,http://b"},
            {"XDG_DATA_HOME", "/xdg"}}));
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.config.host, "::1");
    EXPECT_EQ(parsed.config.port, 0);
    EXPECT_EQ(parsed.config.dataDir, "/xdg/corvane-service");
    EXPECT_EQ(parsed.config.corsOrigins, std::vector<std::string> {"http://localhost:5173"});
}

TEST(ConfigTest, ListenAcceptsLocalhost)
{
    const auto parsed = parseConfig({"--listen", "localhost:0"}, envOf({}));
    ASSERT_TRUE(parsed.error.empty());
    EXPECT_EQ(parsed.config.host, "127.0.0.1");
}

TEST(ConfigTest, EnvironmentListsCorsOrigins)
{
    const auto parsed = parseConfig({}, envOf({{"CORVANE_SERVICE_CORS_ORIGINS", "http://a,http://b"}}));
    EXPECT_EQ(parsed.config.corsOrigins, (std::vector<std::string> {"http://a", "http://b"}));
}

TEST(ConfigTest, RejectsBadInput)
{
    for (const auto &args :
        std::vector<std::vector<std::string>> {{"--listen", "localhost"}, {"--listen", "127.0.0.1:70000"}, {"--bogus"},
            {"--data-dir"}, {"--smtp-password-file", "/nonexistent/password"}}) {
        EXPECT_FALSE(parseConfig(args, envOf({})).error.empty()) << args.front();
    }
}

TEST(ConfigTest, HelpNamesEveryFlag)
{
    EXPECT_TRUE(parseConfig({"--help"}, envOf({})).showHelp);
    const std::string help = helpText();
    for (const char *flag :
        {"--listen", "--data-dir", "--public-url", "--smtp-url", "--mail-outbox", "--cors-origin"}) {
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
    }
}

} // namespace
} // namespace corvane::app
