/*
 * Checks the pages the service answers with outside its JSON API, and HTTP behaviour that is not
 * tied to one feature: the interim answer to Expect and the CORS headers. The root address has two
 * faces, the plain service page and the desktop sign-in callback, and the query decides between
 * them.
 */
#include <fstream>
#include <sstream>

#include "support/TestServer.h"

namespace corvane::test {
namespace {

class StaticContentTest : public ServiceTest { };

TEST_F(StaticContentTest, RootPageAndHealth)
{
    const auto page = http.get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.rawBody.find("Corvane 任务服务"), std::string::npos);

    const auto health = http.get("/api/v1/health");
    EXPECT_EQ(health.status, 200);
    // The JSON answer carries a code of its own beside the HTTP status; both must say 200.
    EXPECT_EQ(health.code(), 200);
    EXPECT_EQ(health.data().at("status"), "ok");
}

TEST_F(StaticContentTest, CallbackPageAtTheWechatRedirectAddress)
{
    std::ifstream source(CORVANE_CALLBACK_PAGE_PATH, std::ios::binary);
    std::ostringstream expected;
    expected << source.rdbuf();
    // Stops here if the page file could not be read, since there would be nothing to compare with.
    ASSERT_FALSE(expected.str().empty());
    // The marker _dc=1 works at any place in the query, and the page's own file name works without
    // it.
    for (const char *target : {"/?_dc=1&code=x&state=y", "/?code=x&_dc=1", "/desktop-callback.html?code=x"}) {
        const auto page = http.get(target);
        EXPECT_EQ(page.status, 200) << target;
        EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8") << target;
        // The address carries the sign-in code, so the page must not be stored, nor its address
        // passed on as a referrer.
        EXPECT_EQ(page.header("cache-control"), "no-store") << target;
        EXPECT_EQ(page.header("referrer-policy"), "no-referrer") << target;
        EXPECT_NE(page.rawBody.find("Corvane Desktop 登录"), std::string::npos) << target;
        EXPECT_EQ(page.rawBody, expected.str()) << target;
    }
    // In the second target "_dc=1" is the value of x, not a parameter, so searching the query for
    // that text would pick the wrong page.
    for (const char *target : {"/?_dc=0", "/?x=_dc=1"}) {
        const auto page = http.get(target);
        EXPECT_NE(page.rawBody.find("Corvane 任务服务"), std::string::npos) << target;
        EXPECT_EQ(page.header("cache-control"), "") << target;
    }
}

TEST_F(StaticContentTest, TermsAndPrivacyPages)
{
    struct Case {
        const char *path;
        const char *title;
        const char *mentions;
    };
    for (const Case &c : {Case {"/terms", "<title>用户协议</title>", "游客"},
             Case {"/privacy", "<title>隐私政策</title>", "Argon2id"}}) {
        const auto page = http.get(c.path);
        EXPECT_EQ(page.status, 200) << c.path;
        EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8") << c.path;
        EXPECT_NE(page.rawBody.find(c.title), std::string::npos) << c.path;
        EXPECT_NE(page.rawBody.find(c.mentions), std::string::npos) << c.path;
    }
    // The page's path must match in full, not just as a prefix.
    EXPECT_EQ(http.get("/terms/other").status, 404);
}

TEST_F(StaticContentTest, ExpectContinueIsAnswered)
{
    // Clients that send Expect: 100-continue wait for the interim answer before the body.
    const std::string body = R"({"deviceId":"expect-device"})";
    // Headers and body go out together, so both answers come back on one connection. The first is
    // read as the reply, with status 100, and the final 200 is then found as text in its rawBody.
    const auto reply = http.raw("POST /api/v1/auth/guest HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(reply.status, 100);
    EXPECT_NE(reply.rawBody.find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(StaticContentTest, CorsOnlyForConfiguredOrigins)
{
    // The test server allows http://localhost:5173 and nothing else.
    const auto allowed = http.send("OPTIONS", "/api/v1/tasks", "", "",
        {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(allowed.header("access-control-allow-origin"), "http://localhost:5173");
    EXPECT_NE(allowed.header("access-control-allow-headers").find("Idempotency-Key"), std::string::npos);
    EXPECT_NE(allowed.header("access-control-allow-headers").find("X-Device-Name"), std::string::npos);

    // A foreign origin still gets its answer. Leaving out the allow header is what makes a browser
    // keep the answer from the calling page.
    const auto other = http.send("GET", "/api/v1/health", "", "", {{"Origin", "https://evil.example"}});
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.header("access-control-allow-origin"), "");
}

} // namespace
} // namespace corvane::test
