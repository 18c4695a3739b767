/*
 * Reads and changes the signed-in user's own record through /api/v1/users/me. Accepted values must
 * come back in the reply, and refused ones must leave the stored record as it was.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class UserTest : public ServiceTest {
protected:
    Login ann = server.emailUser("ann@example.com");
    Reply update(const json::object &body) { return http.patch("/api/v1/users/me", toJson(body), ann.accessToken); }
};

TEST_F(UserTest, MeAnswersTheRecordTheClientReads)
{
    const auto me = http.get("/api/v1/users/me", ann.accessToken);
    ASSERT_EQ(me.status, 200);
    // Only presence is checked, so a field may be null but may not be left out.
    for (const char *field : {"id", "role", "email", "nickname", "avatar", "hasPassword"}) {
        EXPECT_TRUE(me.data().as_object().contains(field)) << field;
    }
    EXPECT_EQ(me.data().at("nickname"), "ann");
    EXPECT_EQ(http.get("/api/v1/users/me").status, 401);
}

TEST_F(UserTest, UpdateAcceptsNicknamesAndTheThreeKindsOfAvatar)
{
    const auto named = update({{"nickname", "二十个字的昵称二十个字的昵称二十个字的"}});
    ASSERT_EQ(named.status, 200) << named.message();
    EXPECT_EQ(named.data().at("nickname"), "二十个字的昵称二十个字的昵称二十个字的");
    // The second emoji is several code points held together by a zero-width joiner, so a check for
    // a single code point would refuse it.
    for (const char *avatar : {"🐼", "👩‍💻", "https://cdn.example.com/a.png", "http://example.com/b.jpg"}) {
        const auto reply = update({{"avatar", avatar}});
        EXPECT_EQ(reply.status, 200) << avatar << reply.message();
        EXPECT_EQ(reply.data().at("avatar"), avatar);
    }
    // An explicit null removes the avatar.
    const auto cleared = update({{"avatar", nullptr}});
    EXPECT_TRUE(cleared.data().at("avatar").is_null());
}

TEST_F(UserTest, UpdateRejectsBadValuesAndKeepsTheOldOnes)
{
    // Known values to find again at the end, once every bad update has been refused.
    update({{"nickname", "原昵称"}, {"avatar", "🐱"}});
    // One field per body, so each 400 can be traced to a single value. Covered are blank and
    // wrongly typed values, URL schemes other than http and https, paths under /uploads that name
    // no upload, and plain text.
    const std::vector<json::object> bad = {
        {{"nickname", "二十一个字的昵称二十一个字的昵称二十一个字"}},
        {{"nickname", ""}},
        {{"nickname", "   "}},
        {{"nickname", 7}},
        {{"avatar", "data:image/png;base64,AAAA"}},
        {{"avatar", "javascript:alert(1)"}},
        {{"avatar", "/uploads/../../corvane.db"}},
        {{"avatar", "/uploads/0123456789abcdef0123456789abcdef.jpg"}}, // well formed, but never uploaded
        {{"avatar", "https://example.com/a b.png"}},
        {{"avatar", "not an emoji at all"}},
        {{"avatar", 5}},
    };
    for (const auto &body : bad) {
        const auto reply = update(body);
        EXPECT_EQ(reply.status, 400) << toJson(body);
    }
    const auto me = http.get("/api/v1/users/me", ann.accessToken);
    EXPECT_EQ(me.data().at("nickname"), "原昵称");
    EXPECT_EQ(me.data().at("avatar"), "🐱");
}

} // namespace
} // namespace corvane::test
