#include <regex>
#include <set>

#include <boost/url/parse.hpp>

#include "db/Database.h"
#include "domain/kernel/WebUrl.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// Used, expired and never issued codes all get this one message, so a client cannot tell the three
// cases apart.
const char *const kInvalidCode = "微信授权码无效或已过期";

TestServerOptions withStandIn()
{
    TestServerOptions options;
    options.devWechat = true;
    return options;
}

// Asked to (--insecure-dev-wechat), the service stands in for WeChat with its own authorisation page.
class WechatDevTest : public ::testing::Test {
protected:
    // Must stay above http: members are initialised in the order they are declared, and http is
    // made from server.
    TestServer server {withStandIn()};
    HttpClient http = server.client();

    // The address already has a query, so the page has to join its own parameters with "&". The
    // redirect pattern and the page address prefix below rely on this exact form.
    std::string callback() const { return server.baseUrl() + "/?_dc=1"; }
    Reply authUrl(const std::string &redirect, const std::string &type = "open")
    {
        // The redirect is a URL inside a URL; without encoding, a "&" in it would end the
        // redirectUri parameter early.
        return http.get(
            "/api/v1/auth/wechat/auth-url?redirectUri=" + weburl::encodeComponent(redirect) + "&type=" + type);
    }
    // Opens the authorisation page the way a browser would; answers the page's reply.
    Reply openPage(const std::string &url)
    {
        const std::string base = server.baseUrl();
        // The client takes paths relative to the server, so the base is cut off below; this check
        // shows that the part cut off really was this server's address.
        EXPECT_EQ(url.substr(0, base.size()), base);
        return http.get(url.substr(base.size()));
    }
    // A code through the whole browser round trip.
    std::string freshCode()
    {
        // The redirect is read and not followed: the code comes out of the query of the Location
        // header, and the callback address itself is never requested.
        const auto page = openPage(std::string(authUrl(callback()).data().at("url").as_string()));
        const auto location = boost::urls::parse_uri(page.header("location"));
        for (const auto &param : location->params()) {
            if (param.key == "code") {
                return param.value;
            }
        }
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // string. This records the failure and lets the caller go on with an empty code.
        ADD_FAILURE() << "no code in " << page.header("location");
        return {};
    }
    Reply signIn(const json::object &body) { return http.post("/api/v1/auth/wechat", toJson(body)); }
    Reply signIn(const std::string &code)
    {
        // The device id is the same for every code, so when two sign-ins give two users, it is not
        // the device that tells them apart.
        return signIn(json::object {{"code", code}, {"deviceId", "mac-1"}, {"type", "open"}});
    }
    std::int64_t userCount()
    {
        std::int64_t count = 0;
        // count is captured by reference and read right after the call, so this relies on
        // runOnLoop returning only once the callback has finished.
        server.service().runOnLoop([&](Env &env) {
            auto stmt = env.db.prepare("SELECT COUNT(*) FROM users");
            stmt.step();
            count = stmt.getInt(0);
        });
        return count;
    }
};

TEST_F(WechatDevTest, AuthUrlHandsOutTheDevPageWithAFreshState)
{
    const std::string prefix = server.baseUrl()
        + "/api/v1/auth/wechat/dev/authorize?redirect_uri=" + weburl::encodeComponent(callback()) + "&state=";
    // The prefix has to match literally, so the inner replace puts a backslash before each
    // character that is special in a regex: "authorize?" becomes "authorize\?". The only free part
    // is the state, 32 lowercase hex digits caught as group 1.
    const std::regex shape(
        std::regex_replace(prefix, std::regex(R"([.?+*^$()\[\]{}|\\])"), R"(\$&)") + "([0-9a-f]{32})");
    std::smatch first;
    std::smatch second;
    // Both addresses need a name that outlives the match, because an smatch keeps iterators into
    // the string it was matched against.
    const std::string url1(authUrl(callback()).data().at("url").as_string());
    const std::string url2(authUrl(callback()).data().at("url").as_string());
    ASSERT_TRUE(std::regex_match(url1, first, shape)) << url1;
    ASSERT_TRUE(std::regex_match(url2, second, shape)) << url2;
    EXPECT_NE(first[1].str(), second[1].str());
}

TEST_F(WechatDevTest, AuthUrlRefusesWhatDoesNotLeadBackHere)
{
    const std::string port = std::to_string(server.port());
    // Normally the next port up. At 65535 that would be 65536, which is no port at all and could
    // be refused for the wrong reason, so 1 is used instead.
    const std::string otherPort = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
    struct Case {
        std::string query;
        const char *message;
    };
    // The foreign addresses differ from the real callback in host, port or scheme, so a check of
    // just one part would let some through. In the row with "@evil.example", the service's own
    // address is only the user info before the "@" and the host is evil.example; comparing
    // prefixes would accept it. Script and relative addresses are refused too.
    const std::vector<Case> cases = {
        {"", "缺少查询参数 redirectUri"},
        {"type=open", "缺少查询参数 redirectUri"},
        {"redirectUri=" + weburl::encodeComponent(callback()) + "&type=mp", "不支持的微信登录类型"},
        {"redirectUri=" + weburl::encodeComponent("https://evil.example/?_dc=1"), "redirectUri 无效"},
        {"redirectUri=" + weburl::encodeComponent("http://127.0.0.1:" + otherPort + "/?_dc=1"), "redirectUri 无效"},
        {"redirectUri=" + weburl::encodeComponent("https://127.0.0.1:" + port + "/?_dc=1"), "redirectUri 无效"},
        {"redirectUri=" + weburl::encodeComponent("http://127.0.0.1:" + port + "@evil.example/"), "redirectUri 无效"},
        {"redirectUri=" + weburl::encodeComponent("http://evil.example:" + port + "/"), "redirectUri 无效"},
        {"redirectUri=" + weburl::encodeComponent("javascript:alert(1)"), "redirectUri 无效"},
        {"redirectUri=" + weburl::encodeComponent("/?_dc=1"), "redirectUri 无效"},
    };
    for (const auto &c : cases) {
        const auto reply = http.get("/api/v1/auth/wechat/auth-url?" + c.query);
        EXPECT_EQ(reply.status, 400) << c.query;
        EXPECT_EQ(reply.message(), c.message) << c.query;
    }
}

TEST_F(WechatDevTest, LoopbackAliasesCountAsThisService)
{
    const std::string port = std::to_string(server.port());
    // Host spelling and path may vary, but scheme and port stay those of the running service.
    for (const std::string &redirect : {"http://localhost:" + port + "/?_dc=1", "http://[::1]:" + port + "/?_dc=1",
             "http://127.0.0.1:" + port + "/desktop-callback.html"}) {
        EXPECT_EQ(authUrl(redirect).status, 200) << redirect;
    }
}

TEST_F(WechatDevTest, PageSendsTheBrowserBackWithANewCodeAndTheState)
{
    const std::string url(authUrl(callback()).data().at("url").as_string());
    // The state is the last parameter and plain hex, so the last "=" in the address is the one
    // before it. For the same reason it can go into the pattern below unescaped.
    const std::string state = url.substr(url.rfind('=') + 1);
    const std::regex back(R"(http://127\.0\.0\.1:\d+/\?_dc=1&code=([A-Za-z0-9_-]{43})&state=)" + state);
    std::set<std::string> codes;
    for (int i = 0; i < 2; ++i) {
        // The same page address is opened twice, with the same state. The set ends up with two
        // entries only if each visit produced its own code.
        const auto page = openPage(url);
        EXPECT_EQ(page.status, 302);
        EXPECT_EQ(page.header("cache-control"), "no-store");
        std::smatch match;
        const std::string location = page.header("location");
        ASSERT_TRUE(std::regex_match(location, match, back)) << location;
        codes.insert(match[1].str());
    }
    EXPECT_EQ(codes.size(), 2U);

    // A callback address without a query gets one.
    const std::string plain = "http://localhost:" + std::to_string(server.port()) + "/desktop-callback.html";
    const auto page = openPage(std::string(authUrl(plain).data().at("url").as_string()));
    EXPECT_TRUE(page.header("location").starts_with(plain + "?code=")) << page.header("location");
}

TEST_F(WechatDevTest, PageRefusesForeignRedirectsAndMissingState)
{
    const std::string page = server.baseUrl() + "/api/v1/auth/wechat/dev/authorize?";
    // Four requests: a foreign redirect, no redirect, no state, and a state of 129 characters. The
    // plain literal is wrapped in std::string because a braced list in a range-for needs elements
    // of one type.
    for (const std::string &query :
        {"redirect_uri=" + weburl::encodeComponent("https://evil.example/?_dc=1") + "&state=abc",
            std::string("state=abc"), "redirect_uri=" + weburl::encodeComponent(callback()),
            "redirect_uri=" + weburl::encodeComponent(callback()) + "&state=" + std::string(129, 'a')}) {
        const auto reply = openPage(page + query);
        EXPECT_EQ(reply.status, 400) << query;
        // A refusal must also carry no Location, or the browser could still be sent to the address
        // just refused.
        EXPECT_EQ(reply.header("location"), "") << query;
    }
}

TEST_F(WechatDevTest, CodeSignsInOnceAsANewWechatAccount)
{
    const std::string code = freshCode();
    const auto reply = signIn(code);
    ASSERT_EQ(reply.status, 200) << reply.rawBody;
    const auto &user = reply.data().at("user");
    EXPECT_EQ(user.at("role"), "USER");
    EXPECT_EQ(user.at("nickname"), "微信用户");
    EXPECT_EQ(user.at("hasPassword"), false);
    EXPECT_TRUE(user.at("email").is_null());
    // Asks the service who the access token belongs to, which shows that the token works and
    // stands for the user named in the sign-in reply.
    const auto me = http.get("/api/v1/users/me", std::string(reply.data().at("accessToken").as_string()));
    EXPECT_EQ(me.data().at("id"), user.at("id"));

    const auto reused = signIn(code);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.message(), kInvalidCode);
    // Each authorisation is its own development user.
    EXPECT_NE(signIn(freshCode()).data().at("user").at("id"), user.at("id"));
}

TEST_F(WechatDevTest, CodesLastTenMinutes)
{
    const std::string early = freshCode();
    const std::string late = freshCode();
    // Both codes are issued before the clock moves. At 599,999 ms the first still works; one more
    // millisecond makes 600,000 and the second is refused, so the end of the ten minutes is
    // already outside. Two codes are needed because a successful sign-in uses one up.
    server.clock.advanceMs(10 * 60'000 - 1);
    EXPECT_EQ(signIn(early).status, 200);
    server.clock.advanceMs(1);
    const auto expired = signIn(late);
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(expired.message(), kInvalidCode);
}

TEST_F(WechatDevTest, SignInRefusesBadInputAndCreatesNothing)
{
    const std::string code = freshCode();
    struct Case {
        json::object body;
        const char *message;
    };
    // 129 characters is one past the limit named in the message. The last row has no type and
    // still gets as far as the code check, so type may be left out. Two rows carry the valid code
    // next to another mistake; they are what could spend it by accident.
    const std::vector<Case> cases = {
        {{{"deviceId", "d"}}, "缺少字段 code"},
        {{{"code", ""}, {"deviceId", "d"}}, "字段 code 长度必须在 1 到 128 个字符之间"},
        {{{"code", std::string(129, 'x')}, {"deviceId", "d"}}, "字段 code 长度必须在 1 到 128 个字符之间"},
        {{{"code", 12345678901}, {"deviceId", "d"}}, "字段 code 必须是字符串"},
        {{{"code", code}, {"deviceId", "d"}, {"type", "mp"}}, "不支持的微信登录类型"},
        {{{"code", code}}, "缺少字段 deviceId"},
        {{{"code", "never-issued-code"}, {"deviceId", "d"}}, kInvalidCode},
    };
    for (const auto &c : cases) {
        const auto reply = signIn(c.body);
        EXPECT_EQ(reply.status, 400) << toJson(c.body);
        EXPECT_EQ(reply.message(), c.message) << toJson(c.body);
    }
    // Has to come before the sign-in below, which creates the first user.
    EXPECT_EQ(userCount(), 0);
    // The refusals above did not spend the code.
    EXPECT_EQ(signIn(code).status, 200);
}

// Neither credentials nor the stand-in: every step of WeChat sign-in says it is not set up, and
// nobody gets an account.
TEST(WechatOffTest, WithoutAnAppIdOrTheStandInWechatSignInIsNotConfigured)
{
    TestServer server;
    const auto http = server.client();
    const std::string callback = weburl::encodeComponent(server.baseUrl() + "/?_dc=1");
    const auto url = http.get("/api/v1/auth/wechat/auth-url?type=open&redirectUri=" + callback);
    EXPECT_EQ(url.status, 404);
    EXPECT_EQ(url.message(), "未配置微信登录");
    // The body is complete and well formed, so the 404 comes from the missing setup and not from a
    // field check.
    const auto signIn = http.post(
        "/api/v1/auth/wechat", toJson(json::object {{"code", "any-code-at-all"}, {"deviceId", "d"}, {"type", "open"}}));
    EXPECT_EQ(signIn.status, 404);
    EXPECT_EQ(signIn.message(), "未配置微信登录");
    const auto page = http.get("/api/v1/auth/wechat/dev/authorize?redirect_uri=" + callback + "&state=abc");
    EXPECT_EQ(page.status, 404);
    EXPECT_EQ(page.header("location"), "");
    // Starts at -1 so that the 0 expected below can only come from the query, not from a callback
    // that never ran.
    std::int64_t users = -1;
    server.service().runOnLoop([&](Env &env) {
        auto stmt = env.db.prepare("SELECT COUNT(*) FROM users");
        stmt.step();
        users = stmt.getInt(0);
    });
    EXPECT_EQ(users, 0);
}

} // namespace
} // namespace corvane::test
