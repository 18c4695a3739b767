/*
 * Checks how command-line arguments and environment variables turn into the service's
 * configuration. parseConfig gets the arguments as a list and the environment as a lookup
 * function, so the tests never touch the variables of their own process. A refused setting shows
 * up as text in error, and an empty error means the configuration may be used. Many tests are
 * tables of inputs that run through the same few checks, so a new case is usually one more row.
 */
#include <cstdlib>
#include <fstream>
#include <map>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/Config.h"

namespace corvane::app {
namespace {

// Builds a pretend environment. A name missing from the map reads as unset, while a name mapped to
// "" reads as set but empty.
GetEnv envOf(std::map<std::string, std::string> values)
{
    // The map is captured by value, because the returned function is called after envOf's own
    // parameter is gone.
    return [values](const char *name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(ConfigTest, DefaultsToLoopbackAndTheUserDataDir)
{
    // XDG_DATA_HOME is not set here, so the data directory is built from HOME, and the outbox goes
    // inside the data directory.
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
    // Listen address and origins are given both ways. The flag's single origin replaces the two
    // from the variable and is not added to them. The brackets in "[::1]:0" only separate address
    // from port and are gone from host.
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
    // The name is turned into a numeric address; the host is not kept as "localhost".
    EXPECT_EQ(parsed.config.host, "127.0.0.1");
}

TEST(ConfigTest, EnvironmentListsCorsOrigins)
{
    const auto parsed = parseConfig({}, envOf({{"CORVANE_SERVICE_CORS_ORIGINS", "http://a,http://b"}}));
    EXPECT_EQ(parsed.config.corsOrigins, (std::vector<std::string> {"http://a", "http://b"}));
}

TEST(ConfigTest, TrustedProxiesFromFlagsAndEnvironmentInOneSpelling)
{
    EXPECT_TRUE(parseConfig({}, envOf({})).config.trustedProxies.empty());
    const auto flags = parseConfig({"--trusted-proxy", "10.0.0.5", "--trusted-proxy", "::ffff:10.0.0.6"}, envOf({}));
    ASSERT_TRUE(flags.error.empty()) << flags.error;
    EXPECT_EQ(flags.config.trustedProxies, (std::vector<std::string> {"10.0.0.5", "10.0.0.6"}));
    const auto env = parseConfig({}, envOf({{"CORVANE_SERVICE_TRUSTED_PROXIES", "127.0.0.1,::1"}}));
    EXPECT_EQ(env.config.trustedProxies, (std::vector<std::string> {"127.0.0.1", "::1"}));
}

TEST(ConfigTest, RejectsBadInput)
{
    // In order: an address without a port, a port above 65535, an unknown flag, a flag without its
    // value, a password file that cannot be read, a host name where an address is needed, and an
    // address range.
    for (const auto &args :
        std::vector<std::vector<std::string>> {{"--listen", "localhost"}, {"--listen", "127.0.0.1:70000"}, {"--bogus"},
            {"--data-dir"}, {"--smtp-password-file", "/nonexistent/password"}, {"--trusted-proxy", "proxy.example"},
            {"--trusted-proxy", "10.0.0.0/8"}}) {
        EXPECT_FALSE(parseConfig(args, envOf({})).error.empty()) << args.front();
    }
}

TEST(ConfigTest, WechatSettingsFromEnvironmentAndSecretFile)
{
    const auto byDefault = parseConfig({}, envOf({}));
    EXPECT_TRUE(byDefault.config.wechat.appId.empty());
    EXPECT_EQ(byDefault.config.wechat.apiBase, "https://api.weixin.qq.com");

    // Plain http is accepted here because the host is a loopback address; the same scheme with
    // another host is refused in the next test. The trailing slash is kept, unlike in the public
    // URL.
    const auto fromEnv = parseConfig({"--wechat-api-base", "http://127.0.0.1:9/"},
        envOf({{"CORVANE_SERVICE_WECHAT_APP_ID", "wx1"}, {"CORVANE_SERVICE_WECHAT_APP_SECRET", "env-secret"}}));
    ASSERT_TRUE(fromEnv.error.empty()) << fromEnv.error;
    EXPECT_EQ(fromEnv.config.wechat.appId, "wx1");
    EXPECT_EQ(fromEnv.config.wechat.appSecret, "env-secret");
    EXPECT_EQ(fromEnv.config.wechat.apiBase, "http://127.0.0.1:9/");

    std::string path = (std::filesystem::temp_directory_path() / "corvane-secret-XXXXXX").string();
    // mkstemp replaces the X characters in place, so it needs the writable buffer, and path then
    // holds the name of the real file.
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The line end is there on purpose: the value expected below has neither "\r" nor "\n".
    std::ofstream(path) << "file-secret\r\n";
    // The secret is given both ways; the file must win over the variable.
    const auto fromFile = parseConfig({"--wechat-app-id", "wx2", "--wechat-app-secret-file", path},
        envOf({{"CORVANE_SERVICE_WECHAT_APP_SECRET", "env-secret"}}));
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(fromFile.error.empty()) << fromFile.error;
    EXPECT_EQ(fromFile.config.wechat.appSecret, "file-secret");
}

TEST(ConfigTest, RefusesUnsafeWechatAndPublicUrlSettings)
{
    const std::map<std::string, std::string> secret = {{"CORVANE_SERVICE_WECHAT_APP_SECRET", "top-secret"}};
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    // An app id and its secret are only accepted together, so the first two rows each lack one
    // half. The secret cannot be given as an argument, only through a file or the variable. The
    // API address must not be plain http to another machine, and ftp is refused even on loopback.
    // The last two rows are an unreadable secret file and a public URL without a scheme.
    const std::vector<Case> cases = {
        {{"--wechat-app-id", "wx1"}, {}},
        {{}, secret},
        {{"--wechat-app-secret", "top-secret"}, {}},
        {{"--wechat-app-id", "wx1", "--wechat-api-base", "http://api.example"}, secret},
        {{"--wechat-app-id", "wx1", "--wechat-api-base", "ftp://127.0.0.1"}, secret},
        {{"--wechat-app-id", "wx1", "--wechat-app-secret-file", "/nonexistent/secret"}, {}},
        {{"--public-url", "svc.example"}, {}},
    };
    for (const auto &c : cases) {
        const auto parsed = parseConfig(c.args, envOf(c.env));
        EXPECT_FALSE(parsed.error.empty()) << ::testing::PrintToString(c.args);
        // The message must not repeat the secret. This matters most for the row that passes it as
        // an argument, where quoting the unknown argument would print it.
        EXPECT_EQ(parsed.error.find("top-secret"), std::string::npos) << parsed.error;
    }
}

// A sender the mail server would refuse stops the start, instead of every sign-in code later.
TEST(ConfigTest, MailSenderMustBeOneMailbox)
{
    // A bare address and an address with a display name are both one mailbox, and the name may
    // hold non-ASCII text. The value is kept exactly as given.
    for (const auto &from :
        {"no-reply@localhost", "Zorvik Corvane <no-reply@example.org>", "Zorvik 团队 <a@b.example>"}) {
        const auto parsed = parseConfig({"--mail-from", from}, envOf({}));
        EXPECT_TRUE(parsed.error.empty()) << from << ": " << parsed.error;
        EXPECT_EQ(parsed.config.mailFrom, from);
    }
    // A name without an address, two addresses, an empty value, and a word without "@". The last
    // one comes from the variable, yet the message still names the flag.
    const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> refused = {
        {{"--mail-from", "Zorvik Corvane"}, {}},
        {{"--mail-from", "a@b.example, c@d.example"}, {}},
        {{"--mail-from", ""}, {}},
        {{}, {{"CORVANE_SERVICE_MAIL_FROM", "no-reply"}}},
    };
    for (const auto &[args, env] : refused) {
        const auto parsed = parseConfig(args, envOf(env));
        EXPECT_NE(parsed.error.find("--mail-from must be one mailbox"), std::string::npos) << parsed.error;
    }
    // The mail server address needs its scheme; host and port alone are refused.
    EXPECT_TRUE(parseConfig({"--smtp-url", "smtps://mail.example:465"}, envOf({})).error.empty());
    EXPECT_FALSE(parseConfig({"--smtp-url", "mail.example:25"}, envOf({})).error.empty());
}

// The stand-in signs in anyone who reaches it: never on by default, and refused on an address
// other machines reach unless that is asked for in so many words.
TEST(ConfigTest, TheWechatStandInIsOptInAndKeptToLoopbackAddresses)
{
    EXPECT_FALSE(parseConfig({}, envOf({})).config.insecureDevWechat);
    EXPECT_FALSE(parseConfig({}, envOf({{"CORVANE_SERVICE_INSECURE_DEV_WECHAT", "0"}})).config.insecureDevWechat);
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{"--insecure-dev-wechat"}, {}, true},
        {{"--insecure-dev-wechat", "--listen", "[::1]:0"}, {}, true},
        {{"--insecure-dev-wechat", "--listen", "localhost:0", "--public-url", "http://localhost:5173/"}, {}, true},
        {{}, {{"CORVANE_SERVICE_INSECURE_DEV_WECHAT", "1"}}, true},
        {{"--insecure-dev-wechat-anywhere", "--listen", "0.0.0.0:8787", "--public-url", "https://test.example"}, {},
            true},
        {{"--insecure-dev-wechat", "--listen", "0.0.0.0:8787"}, {}, false},
        {{"--insecure-dev-wechat", "--listen", "192.168.1.20:8787"}, {}, false},
        {{"--insecure-dev-wechat", "--listen", "[::]:8787"}, {}, false},
        {{"--insecure-dev-wechat", "--public-url", "https://tasks.example.com"}, {}, false},
        {{"--listen", "0.0.0.0:8787"}, {{"CORVANE_SERVICE_INSECURE_DEV_WECHAT", "1"}}, false},
        {{"--insecure-dev-wechat", "--wechat-app-id", "wx1"}, {{"CORVANE_SERVICE_WECHAT_APP_SECRET", "s"}}, false},
    };
    for (const auto &c : cases) {
        const auto parsed = parseConfig(c.args, envOf(c.env));
        EXPECT_EQ(parsed.error.empty(), c.accepted) << ::testing::PrintToString(c.args) << ' ' << parsed.error;
        // The setting is looked at only when parsing succeeded; after an error the configuration
        // is not meant to be used.
        if (c.accepted) {
            EXPECT_TRUE(parsed.config.insecureDevWechat) << ::testing::PrintToString(c.args);
        }
    }
}

TEST(ConfigTest, PublicUrlLosesItsTrailingSlash)
{
    // Without the slash, a path such as "/api" can be appended and the result has no double slash.
    EXPECT_EQ(parseConfig({"--public-url", "https://svc.example/"}, envOf({})).config.publicUrl, "https://svc.example");
}

TEST(ConfigTest, HelpNamesEveryFlag)
{
    EXPECT_TRUE(parseConfig({"--help"}, envOf({})).showHelp);
    const std::string help = helpText();
    // The list is kept by hand, so a new flag is covered only once it is added here.
    for (const char *flag : {"--listen", "--data-dir", "--public-url", "--smtp-url", "--mail-outbox", "--cors-origin",
             "--wechat-app-id", "--wechat-app-secret-file", "--wechat-api-base", "--insecure-dev-wechat"}) {
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
    }
}

TEST(ConfigTest, DatabaseChoiceAndItsShownFormHidesThePassword)
{
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string sqlite; // the SQLite file in use, "" on PostgreSQL
        std::string shown;
    };
    // A bare path and the "sqlite:" form open the same file, but the shown text keeps the form
    // that was given. A PostgreSQL password can stand before the "@" or in the password parameter;
    // in both places only the password turns into "***", and the user, host and other parameters
    // stay readable.
    const std::vector<Case> cases = {
        {{"--data-dir", "/d"}, {}, "/d/corvane.db", "/d/corvane.db"},
        {{"--database", "sqlite:/srv/c.db"}, {}, "/srv/c.db", "sqlite:/srv/c.db"},
        {{"--database", "/srv/c.db"}, {}, "/srv/c.db", "/srv/c.db"},
        {{}, {{"CORVANE_DATABASE_URL", "postgresql://svc:s3cret@db/corvane"}}, "", "postgresql://svc:***@db/corvane"},
        {{"--database", "postgresql://svc@db/corvane?password=s3cret&sslmode=require"}, {}, "",
            "postgresql://svc@db/corvane?password=***&sslmode=require"},
    };
    for (const auto &c : cases) {
        const auto parsed = parseConfig(c.args, envOf(c.env));
        ASSERT_TRUE(parsed.error.empty()) << parsed.error;
        EXPECT_EQ(parsed.config.sqlitePath().string(), c.sqlite);
        EXPECT_EQ(parsed.config.databaseForDisplay(), c.shown);
        EXPECT_EQ(parsed.config.databaseForDisplay().find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(parseConfig({"--database-pool", "8"}, envOf({})).config.databasePool, 8U);
    // A pool of one is refused like zero, and so are 257 and text that is not a number.
    for (const auto &bad : {"1", "0", "257", "x"}) {
        EXPECT_FALSE(parseConfig({"--database-pool", bad}, envOf({})).error.empty()) << bad;
    }
    // An empty value is an error and does not fall back to the SQLite file in the data directory.
    EXPECT_FALSE(parseConfig({"--database", ""}, envOf({})).error.empty());
}

TEST(ConfigTest, ThreadsComeFromTheFlagOrTheVariableElseOnePerCore)
{
    // Zero is only what a missing setting leaves behind. Asking for it with "--threads 0" is
    // refused below, so one per core is chosen by leaving the flag out.
    EXPECT_EQ(parseConfig({}, envOf({})).config.threads, 0U) << "0: one per core";
    EXPECT_EQ(parseConfig({"--threads", "6"}, envOf({})).config.threads, 6U);
    EXPECT_EQ(parseConfig({}, envOf({{"CORVANE_SERVICE_THREADS", "3"}})).config.threads, 3U);
    // Both are set: the flag's 2 wins over the variable's 3.
    EXPECT_EQ(parseConfig({"--threads", "2"}, envOf({{"CORVANE_SERVICE_THREADS", "3"}})).config.threads, 2U);
    for (const auto &bad : {"0", "257", "x", ""}) {
        EXPECT_FALSE(parseConfig({"--threads", bad}, envOf({})).error.empty()) << bad;
    }
}

TEST(ConfigTest, EventStreamBoundsHaveDefaultsFlagsAndVariables)
{
    const auto defaults = parseConfig({}, envOf({})).config;
    EXPECT_EQ(defaults.eventStreamsPerAccount, 10U);
    EXPECT_EQ(defaults.eventStreamsMax, 10000U);
    const auto set = parseConfig({"--event-streams-per-account", "3", "--event-streams-max", "500"}, envOf({}));
    ASSERT_TRUE(set.error.empty()) << set.error;
    EXPECT_EQ(set.config.eventStreamsPerAccount, 3U);
    EXPECT_EQ(set.config.eventStreamsMax, 500U);
    // 20000 is twice the default of 10000, so the default is a starting value and not a ceiling.
    const auto fromEnv = parseConfig({}, envOf({{"CORVANE_SERVICE_EVENT_STREAMS_MAX", "20000"}}));
    EXPECT_EQ(fromEnv.config.eventStreamsMax, 20000U);
    for (const auto &flag : {"--event-streams-per-account", "--event-streams-max"}) {
        // The limits are unsigned, so "-1" has to be refused and not wrap round to a huge number.
        // Zero is refused too, and does not stand for "no limit".
        for (const auto &bad : {"0", "-1", "x", ""}) {
            EXPECT_FALSE(parseConfig({flag, bad}, envOf({})).error.empty()) << flag << ' ' << bad;
        }
    }
}

} // namespace
} // namespace corvane::app
