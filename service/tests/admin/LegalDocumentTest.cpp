#include "admin/AdminFixture.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class LegalDocumentTest : public AdminTest {
protected:
    std::string create(const std::string &type, const std::string &version, const std::string &content)
    {
        const auto reply = http.post("/api/v1/admin/legal",
            toJson({{"type", type}, {"version", version}, {"content", content}}), admin.accessToken);
        EXPECT_EQ(reply.status, 200) << reply.message();
        EXPECT_EQ(reply.data().at("isActive"), false);
        return std::string(reply.data().at("id").as_string());
    }

    Reply activate(const std::string &id, bool on = true)
    {
        return put("/api/v1/admin/legal/" + id, json::object {{"isActive", on}}, admin.accessToken);
    }

    // type -> versions in force, from the administrators' list.
    std::map<std::string, std::vector<std::string>> inForce()
    {
        std::map<std::string, std::vector<std::string>> out;
        const auto list = http.get("/api/v1/admin/legal", admin.accessToken);
        for (const auto &doc : list.data().as_array()) {
            if (doc.at("isActive").as_bool()) {
                out[std::string(doc.at("type").as_string())].emplace_back(doc.at("version").as_string());
            }
        }
        return out;
    }
};

TEST_F(LegalDocumentTest, OneVersionInForcePerTypeAndThePublicReadsIt)
{
    const auto privacy10 = create("privacy", "1.0", "旧的隐私政策");
    const auto privacy11 = create("privacy", "1.1", "第一段\n\n第二段 <script>alert(1)</script>");
    const auto terms10 = create("terms", "1.0", "用户协议正文");
    EXPECT_EQ(http.get("/api/v1/legal/privacy").status, 404);

    ASSERT_EQ(activate(privacy10).status, 200);
    ASSERT_EQ(activate(terms10).status, 200);
    const auto switched = activate(privacy11);
    ASSERT_EQ(switched.status, 200);
    EXPECT_EQ(switched.data().at("isActive"), true);
    EXPECT_EQ(inForce(), (std::map<std::string, std::vector<std::string>> {{"privacy", {"1.1"}}, {"terms", {"1.0"}}}));

    const auto publicRead = http.get("/api/v1/legal/privacy");
    ASSERT_EQ(publicRead.status, 200);
    EXPECT_EQ(publicRead.data().at("version"), "1.1");
    EXPECT_EQ(publicRead.data().at("content"), "第一段\n\n第二段 <script>alert(1)</script>");
    EXPECT_EQ(http.get("/api/v1/legal/terms").data().at("version"), "1.0");
    EXPECT_EQ(http.get("/api/v1/legal/cookies").status, 404);

    // The page shows the stored text as text, one paragraph a line.
    const auto page = http.get("/privacy");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(
        page.rawBody.find("<p>第一段</p>\n<p>第二段 &lt;script&gt;alert(1)&lt;/script&gt;</p>"), std::string::npos)
        << page.rawBody;
    EXPECT_EQ(page.rawBody.find("<script>"), std::string::npos);
    EXPECT_NE(page.rawBody.find("版本 1.1"), std::string::npos);
    EXPECT_NE(http.get("/terms").rawBody.find("用户协议正文"), std::string::npos);
}

TEST_F(LegalDocumentTest, DeletingOrDeactivatingFallsBackToTheBuiltInPage)
{
    const std::string builtIn = http.get("/terms").rawBody;
    const auto id = create("terms", "3.0", "新协议");
    ASSERT_EQ(activate(id).status, 200);
    EXPECT_NE(http.get("/terms").rawBody, builtIn);
    ASSERT_EQ(activate(id, false).status, 200);
    EXPECT_EQ(http.get("/terms").rawBody, builtIn);

    ASSERT_EQ(activate(id).status, 200);
    ASSERT_EQ(http.del("/api/v1/admin/legal/" + id, admin.accessToken).status, 200);
    EXPECT_EQ(http.get("/terms").rawBody, builtIn);
    EXPECT_EQ(http.get("/api/v1/legal/terms").status, 404);
    EXPECT_TRUE(http.get("/api/v1/admin/legal", admin.accessToken).data().as_array().empty());
    EXPECT_EQ(http.del("/api/v1/admin/legal/" + id, admin.accessToken).status, 404);
}

TEST_F(LegalDocumentTest, BadVersionsAreRefusedAndLoseNothing)
{
    create("privacy", "1.9", "内容");
    struct Case {
        json::object body;
        int status;
    };
    const std::vector<Case> cases = {
        {{{"type", "privacy"}, {"version", "1.9"}, {"content", "again"}}, 409},
        {{{"type", "privacy"}, {"version", "2.0"}, {"content", " \n\t "}}, 400},
        {{{"type", "privacy"}, {"version", "2.0"}}, 400},
        {{{"type", "cookies"}, {"version", "2.0"}, {"content", "x"}}, 400},
        {{{"type", "privacy"}, {"version", ""}, {"content", "x"}}, 400},
        {{{"type", "privacy"}, {"version", "123456789012345678901"}, {"content", "x"}}, 400},
        {{{"type", "privacy"}, {"version", "2.0"}, {"content", 7}}, 400},
    };
    for (const auto &[body, status] : cases) {
        EXPECT_EQ(http.post("/api/v1/admin/legal", toJson(body), admin.accessToken).status, status) << toJson(body);
    }
    // The same version text is fine for the other type.
    create("terms", "1.9", "内容");
    const auto list = http.get("/api/v1/admin/legal", admin.accessToken).data().as_array();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(activate(std::string(list[0].at("id").as_string()), false).status, 200);
    EXPECT_EQ(put("/api/v1/admin/legal/" + std::string(list[0].at("id").as_string()),
                  json::object {{"isActive", "yes"}}, admin.accessToken)
                  .status,
        400);
}

} // namespace
} // namespace corvane::test
