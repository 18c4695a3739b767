#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class GuestTest : public ServiceTest { };

TEST_F(GuestTest, OneGuestAccountPerDevice)
{
    const auto first = server.guest("device-a");
    const auto again = server.guest("device-a");
    const auto other = server.guest("device-b");
    EXPECT_EQ(first.userId, again.userId);
    EXPECT_NE(first.userId, other.userId);
    EXPECT_NE(first.accessToken, again.accessToken);

    const auto me = http.get("/api/v1/users/me", first.accessToken);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.data().at("role"), "GUEST");
    EXPECT_EQ(me.data().at("nickname"), "游客");
    EXPECT_EQ(me.data().at("hasPassword"), false);
}

TEST_F(GuestTest, RejectsMissingOrMalformedDeviceId)
{
    const std::vector<json::object> bodies
        = {{}, {{"deviceId", 42}}, {{"deviceId", ""}}, {{"deviceId", std::string(129, 'd')}}, {{"deviceId", nullptr}}};
    for (const auto &body : bodies) {
        const auto reply = http.post("/api/v1/auth/guest", toJson(body));
        EXPECT_EQ(reply.status, 400) << toJson(body);
        EXPECT_EQ(reply.code(), 400);
        EXPECT_NE(reply.message().find("deviceId"), std::string::npos) << reply.message();
    }
}

} // namespace
} // namespace corvane::test
