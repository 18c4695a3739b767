/*
 * Tests sign-in with WeChat end to end: the service runs its real provider against a local
 * FakeWechat whose answers come from answerLikeWechat. A sign-in posts a code, which the service
 * exchanges for an access token and an openid before asking for the profile. The code a test picks
 * therefore decides the whole path, through the token named in the exchange answer. Tests then
 * compare the reply, the requests the fake recorded, the number of users in the database and the
 * captured log.
 */
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "db/Database.h"
#include "domain/kernel/WebUrl.h"
#include "support/FakeWechat.h"
#include "support/StderrCapture.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

const std::string kAppId = "wx-test-app";
// Distinctive enough to be searched for in replies and in the log, where it must never turn up.
const std::string kSecret = "app-secret-0f9e8d7c6b5a";
const char *const kInvalidCode = "微信授权码无效或已过期";

// WeChat's answers, chosen by the code (token exchange) or the access token (user info).
std::optional<std::string> answerLikeWechat(const FakeWechat::Request &request)
{
    // A parameter that is absent reads as an empty string, so it simply matches none of the cases
    // below.
    const auto value = [&](const char *name) {
        const auto found = request.query.find(name);
        return found == request.query.end() ? std::string() : found->second;
    };
    if (request.path == "/sns/oauth2/access_token") {
        // The ids are chained on purpose: no-profile and no-profile-union share openid-2, while
        // no-profile-union and other-app-union share union-2. The token at-none has no profile, so
        // its user info request ends in the error at the bottom. A nullopt makes the fake send no
        // answer at all.
        const std::map<std::string, std::optional<std::string>> byCode = {
            {"good", R"({"access_token":"at-good","expires_in":7200,"openid":"openid-1","unionid":"union-1"})"},
            {"no-profile", R"({"access_token":"at-none","openid":"openid-2"})"},
            {"no-profile-union", R"({"access_token":"at-none","openid":"openid-2","unionid":"union-2"})"},
            {"other-app-union", R"({"access_token":"at-none","openid":"openid-9","unionid":"union-2"})"},
            {"odd-profile", R"({"access_token":"at-odd","openid":"openid-3"})"},
            {"used", R"({"errcode":40163,"errmsg":"code been used"})"},
            {"echoes-secret", R"({"errcode":40125,"errmsg":"invalid appsecret )" + kSecret + R"("})"},
            {"malformed", "<html>502 Bad Gateway</html>"},
            {"silent", std::nullopt},
        };
        const auto found = byCode.find(value("code"));
        // A code that is not in the table gets WeChat's error for an invalid code.
        return found != byCode.end() ? found->second : R"({"errcode":40029,"errmsg":"invalid code"})";
    }
    if (request.path == "/sns/userinfo" && value("access_token") == "at-good") {
        return R"({"openid":"openid-1","nickname":"小明","headimgurl":"https://thirdwx.qlogo.cn/mmopen/a/132"})";
    }
    // The nickname has 23 characters, three over the limit of 20, and the avatar uses a scheme
    // that is not accepted.
    if (request.path == "/sns/userinfo" && value("access_token") == "at-odd") {
        return R"({"openid":"openid-3","nickname":"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅",)"
               R"("headimgurl":"ftp://img.example/a.png"})";
    }
    return R"({"errcode":40001,"errmsg":"invalid credential"})";
}

// The service with the real WeChat provider, pointed at a fake WeChat, access log on.
class WechatApiTest : public ::testing::Test {
protected:
    Reply signIn(const std::string &code)
    {
        return http.post("/api/v1/auth/wechat", toJson({{"code", code}, {"deviceId", "mac-1"}, {"type", "open"}}));
    }
    // Counts inside runOnLoop, where the service's Env is available; the lambda writes to the
    // local, which is read once the call returns.
    std::int64_t userCount()
    {
        std::int64_t count = 0;
        server.service().runOnLoop([&](Env &env) {
            auto stmt = env.db.prepare("SELECT COUNT(*) FROM users");
            stmt.step();
            count = stmt.getInt(0);
        });
        return count;
    }

    // The order of these members matters. The capture starts before the server can log anything,
    // the fake has to exist before its base URL is passed to the server, and the client needs the
    // server. Destruction runs in reverse, so the server goes before the fake it talks to.
    StderrCapture log;
    FakeWechat wechat {answerLikeWechat};
    TestServer server {TestServerOptions {{kAppId, kSecret, wechat.baseUrl(), 300, 300}, true}};
    HttpClient http = server.client();
};

TEST_F(WechatApiTest, SignsInWithTheProfileAndFindsTheSameAccountAgain)
{
    const auto first = signIn("good");
    ASSERT_EQ(first.status, 200) << first.rawBody;
    const auto &user = first.data().at("user");
    EXPECT_EQ(user.at("role"), "USER");
    EXPECT_EQ(user.at("nickname"), "小明");
    EXPECT_EQ(user.at("avatar"), "https://thirdwx.qlogo.cn/mmopen/a/132");
    EXPECT_EQ(user.at("hasPassword"), false);
    EXPECT_TRUE(user.at("email").is_null());

    // Taken before the second sign-in, which would add requests of its own. One sign-in makes
    // exactly two: the exchange, then the profile.
    const auto requests = wechat.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].path, "/sns/oauth2/access_token");
    // The whole map is compared, so an extra parameter fails the test just as a missing one does.
    EXPECT_EQ(requests[0].query,
        (std::map<std::string, std::string> {
            {"appid", kAppId}, {"secret", kSecret}, {"code", "good"}, {"grant_type", "authorization_code"}}));
    EXPECT_EQ(requests[1].path, "/sns/userinfo");
    EXPECT_EQ(
        requests[1].query, (std::map<std::string, std::string> {{"access_token", "at-good"}, {"openid", "openid-1"}}));

    const auto me = http.get("/api/v1/users/me", std::string(first.data().at("accessToken").as_string()));
    EXPECT_EQ(me.data().at("id"), user.at("id"));
    const auto again = signIn("good");
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.data().at("user").at("id"), user.at("id"));
    // The second sign-in must find the existing user, not add another.
    EXPECT_EQ(userCount(), 1);
    EXPECT_EQ(log.finish().find(kSecret), std::string::npos);
}

TEST_F(WechatApiTest, FailuresAreClearAndCreateNothing)
{
    struct Case {
        std::string code;
        int status;
        const char *message;
    };
    // A code WeChat turns down is the client's error, 400. An error about the app's own
    // credentials, an answer that is not JSON, and silence are upstream failures, 502, and silence
    // has a message of its own. The first code contains &, =, a space and #, which would break up
    // a query if they were not encoded.
    const std::vector<Case> cases = {
        {"not-a-code&secret=x #y", 400, kInvalidCode},
        {"used", 400, kInvalidCode},
        {"echoes-secret", 502, "微信登录失败"},
        {"malformed", 502, "微信登录失败"},
        {"silent", 502, "微信服务暂时不可用，请稍后重试"},
    };
    for (const auto &c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto reply = signIn(c.code);
        // Measured in real time, because the wait for the silent case is not driven by the
        // server's fake clock.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.code;
        EXPECT_EQ(reply.status, c.status) << c.code;
        EXPECT_EQ(reply.code(), c.status) << c.code;
        EXPECT_EQ(reply.message(), c.message) << c.code;
        EXPECT_EQ(reply.rawBody.find(kSecret), std::string::npos) << c.code;
        // The code reaches WeChat as one value, whatever it holds.
        EXPECT_EQ(wechat.requests().back().query.at("code"), c.code);
        // The secret=x inside the first code must stay part of the code and not replace the app's
        // real secret.
        EXPECT_EQ(wechat.requests().back().query.at("secret"), kSecret);
    }
    EXPECT_EQ(userCount(), 0);
    const std::string text = log.finish();
    // The log keeps WeChat's error number for the operator, although the client only sees a
    // general message. WeChat's text for this error repeats the secret, so the check below shows
    // that it was kept out of the log.
    EXPECT_NE(text.find("errcode 40125"), std::string::npos) << text;
    EXPECT_NE(text.find("POST /api/v1/auth/wechat 502"), std::string::npos) << text;
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
}

TEST_F(WechatApiTest, MissingOrOddProfileStillSignsIn)
{
    // The exchange succeeds but the user info request is refused, so the account gets a default
    // nickname and no avatar.
    const auto withoutProfile = signIn("no-profile");
    ASSERT_EQ(withoutProfile.status, 200) << withoutProfile.rawBody;
    EXPECT_EQ(withoutProfile.data().at("user").at("nickname"), "微信用户");
    EXPECT_TRUE(withoutProfile.data().at("user").at("avatar").is_null());

    // Nicknames are cut to 20 characters; an avatar that is no http(s) address is dropped.
    const auto odd = signIn("odd-profile");
    ASSERT_EQ(odd.status, 200) << odd.rawBody;
    // 23 characters are cut to 20, dropping the last three. The limit counts characters, not
    // bytes: in UTF-8 these 20 take 60 bytes.
    EXPECT_EQ(odd.data().at("user").at("nickname"), "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸");
    EXPECT_TRUE(odd.data().at("user").at("avatar").is_null());
}

TEST_F(WechatApiTest, UnionidJoinsTheAccountFirstSeenByOpenid)
{
    // The three sign-ins build on each other. This one creates the account from openid-2 alone;
    // the next matches on openid-2 and brings union-2; the last has an unknown openid-9, so it can
    // match only if union-2 was stored by the step before.
    const auto byOpenid = signIn("no-profile");
    ASSERT_EQ(byOpenid.status, 200);
    const auto &id = byOpenid.data().at("user").at("id");
    // The app was bound to an open-platform account later: the same openid now brings a unionid.
    EXPECT_EQ(signIn("no-profile-union").data().at("user").at("id"), id);
    // Another app of the same open-platform account: another openid, the same unionid.
    EXPECT_EQ(signIn("other-app-union").data().at("user").at("id"), id);
    EXPECT_EQ(userCount(), 1);
}

TEST_F(WechatApiTest, AuthUrlPointsAtWechatAndTheDevPageIsGone)
{
    // The redirect has a query of its own, so it must arrive encoded as a single value inside the
    // outer URL.
    const std::string redirect = server.baseUrl() + "/?_dc=1";
    const auto reply
        = http.get("/api/v1/auth/wechat/auth-url?redirectUri=" + weburl::encodeComponent(redirect) + "&type=open");
    ASSERT_EQ(reply.status, 200) << reply.rawBody;
    const std::string url(reply.data().at("url").as_string());
    std::smatch state;
    // The state differs from call to call, so it is matched as 32 hex digits and then put back
    // into the expected URL. The match holds iterators into `url`, which therefore has to be a
    // named string that outlives it.
    ASSERT_TRUE(std::regex_search(url, state, std::regex("&state=([0-9a-f]{32})#")));
    EXPECT_EQ(url,
        "https://open.weixin.qq.com/connect/qrconnect?appid=wx-test-app&redirect_uri="
            + weburl::encodeComponent(redirect) + "&response_type=code&scope=snsapi_login&state=" + state[1].str()
            + "#wechat_redirect");

    // Sends the redirect and the state that were just issued, so bad parameters cannot be the
    // reason for the 404.
    const auto devPage = http.get("/api/v1/auth/wechat/dev/authorize?redirect_uri=" + weburl::encodeComponent(redirect)
        + "&state=" + state[1].str());
    EXPECT_EQ(devPage.status, 404);
    EXPECT_EQ(devPage.header("location"), "");
}

// WeChat can take seconds to answer; the other requests of the instance must not wait for it.
TEST_F(WechatApiTest, ASignInWaitingOnWechatHoldsUpNoOtherRequest)
{
    // Uses 2000 where the fixture has 300, which keeps the sign-in waiting on a silent WeChat long
    // enough for two other requests to be made.
    TestServer patient {TestServerOptions {{kAppId, kSecret, wechat.baseUrl(), 2000, 2000}, true}};
    const HttpClient client = patient.client();
    // Atomic because the signing thread sets it while this thread reads it. The reply next to it
    // needs no such protection, being read only after the join.
    std::atomic<bool> answered = false;
    Reply signInReply;
    std::thread signer([&] {
        signInReply
            = client.post("/api/v1/auth/wechat", toJson({{"code", "silent"}, {"deviceId", "mac-1"}, {"type", "open"}}));
        answered = true;
    });
    // Once WeChat holds the request, the exchange is under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Without this wait the other requests could be answered before the sign-in had even reached
    // WeChat, and the test would prove nothing. The deadline keeps it from looping forever.
    while (wechat.requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(wechat.requests().empty());
    const auto health = client.get("/api/v1/health");
    const auto guest = client.post("/api/v1/auth/guest", toJson({{"deviceId", "mac-2"}}));
    // Has to be read before the join, after which the sign-in has always been answered.
    const bool stillWaiting = !answered;
    signer.join();
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(guest.status, 200) << guest.rawBody;
    EXPECT_TRUE(stillWaiting) << "the other requests were answered only after WeChat's timeout";
    EXPECT_EQ(signInReply.status, 502) << signInReply.rawBody;
    EXPECT_EQ(signInReply.message(), "微信服务暂时不可用，请稍后重试");
}

} // namespace
} // namespace corvane::test
