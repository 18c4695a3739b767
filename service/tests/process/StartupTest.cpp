#include <fstream>
#include <sstream>

#include "support/ServiceProcess.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Soft and hard limit of open files from /proc/<pid>/limits.
std::pair<std::string, std::string> openFileLimits(pid_t pid)
{
    std::istringstream limits(readFile("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with("Max open files")) {
            std::istringstream fields(line.substr(std::string("Max open files").size()));
            std::pair<std::string, std::string> values;
            fields >> values.first >> values.second;
            return values;
        }
    }
    return {};
}

// A default systemd unit starts a service with 1024 open files however high the hard limit:
// slow clients holding connections would soon lock everybody out.
TEST(StartupTest, TheOpenFileLimitIsRaisedToTheHardOneAndSaid)
{
    struct Case {
        const char *limits;
        const char *streams;
        const char *figure;
        bool tooFew; // below the event streams allowed, plus room for everything else
    };
    const Case cases[] = {{"256:2048", "100", "2048", false}, {"256:512", "10000", "512", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limits);
        TempDir dir;
        const auto errors = dir.path() / "errors.log";
        {
            ServiceProcess service(CORVANE_SERVICE_BINARY,
                {{"--listen", "127.0.0.1:0", "--data-dir", (dir.path() / "data").string(), "--event-streams-max",
                     c.streams, "--quiet"},
                    {"prlimit", std::string("--nofile=") + c.limits}, errors});
            EXPECT_EQ(openFileLimits(service.pid()), std::make_pair(std::string(c.figure), std::string(c.figure)));
            EXPECT_EQ(HttpClient(service.port()).get("/api/v1/health").status, 200);
        }
        const std::string said = readFile(errors);
        EXPECT_NE(said.find(std::string("up to ") + c.figure + " open files"), std::string::npos) << said;
        EXPECT_EQ(said.find("raise LimitNOFILE") != std::string::npos, c.tooFew) << said;
    }
}

// Packaged or started by hand, a service without WeChat credentials has no WeChat sign-in; the
// stand-in that signs anyone in must be asked for, and only where nobody else reaches it.
TEST(StartupTest, WechatSignInIsOffUnlessTheStandInIsAskedForOnALoopbackAddress)
{
    TempDir dir;
    const std::string data = (dir.path() / "data").string();
    const auto authUrl = [](const ServiceProcess &service) {
        const std::string redirect = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(service.port()) + "%2F%3F_dc%3D1";
        return HttpClient(service.port()).get("/api/v1/auth/wechat/auth-url?type=open&redirectUri=" + redirect);
    };
    {
        ServiceProcess plain(CORVANE_SERVICE_BINARY, {{"--listen", "127.0.0.1:0", "--data-dir", data, "--quiet"}});
        const auto off = authUrl(plain);
        EXPECT_EQ(off.status, 404);
        EXPECT_EQ(off.message(), "未配置微信登录");
    }
    {
        ServiceProcess standIn(CORVANE_SERVICE_BINARY,
            {{"--listen", "127.0.0.1:0", "--data-dir", data, "--quiet", "--insecure-dev-wechat"}});
        const auto on = authUrl(standIn);
        ASSERT_EQ(on.status, 200) << on.rawBody;
        EXPECT_NE(
            std::string(on.data().at("url").as_string()).find("/api/v1/auth/wechat/dev/authorize?"), std::string::npos);
    }
    const std::vector<std::vector<std::string>> refused = {
        {"--insecure-dev-wechat", "--listen", "0.0.0.0:0"},
        {"--insecure-dev-wechat", "--listen", "127.0.0.1:0", "--public-url", "https://tasks.example.com"},
    };
    for (auto args : refused) {
        args.insert(args.end(), {"--data-dir", data});
        const auto exited = runToExit(CORVANE_SERVICE_BINARY, args);
        EXPECT_EQ(exited.status, 2) << exited.errors;
        EXPECT_NE(exited.errors.find("not a loopback address"), std::string::npos) << exited.errors;
    }
    // Told explicitly, a test machine on the network may have it.
    ServiceProcess anywhere(CORVANE_SERVICE_BINARY,
        {{"--listen", "0.0.0.0:0", "--data-dir", data, "--quiet", "--insecure-dev-wechat-anywhere"}});
    EXPECT_EQ(HttpClient(anywhere.port()).get("/api/v1/health").status, 200);
}

} // namespace
} // namespace corvane::test
