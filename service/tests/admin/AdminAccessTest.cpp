#include <regex>

#include "admin/AdminFixture.h"
#include "http/Routes.h"

namespace corvane::test {
namespace {

// Every administration route, taken from the route table itself so a new one cannot slip by.
std::vector<std::pair<std::string, std::string>> adminRoutes()
{
    std::vector<std::pair<std::string, std::string>> out;
    static const std::regex kParam("\\{[A-Za-z]+\\}");
    for (const auto &route : http::routeTable()) {
        const std::string pattern = route.pattern;
        if (pattern.starts_with("/admin")) {
            EXPECT_EQ(route.access, http::Access::Admin) << pattern;
            out.emplace_back(route.method, "/api/v1" + std::regex_replace(pattern, kParam, "unknown-id"));
        }
    }
    return out;
}

namespace json = boost::json;

class AdminAccessTest : public AdminTest { };

TEST_F(AdminAccessTest, EveryAdministrationPathIsForAdministratorsOnly)
{
    const auto routes = adminRoutes();
    ASSERT_GE(routes.size(), 15U);
    const Login guest = server.guest("guest-device");
    const Login user = server.emailUser("ann@example.com");
    struct Caller {
        const char *who;
        std::string token;
        int status;
    };
    const std::vector<Caller> refused = {{"anonymous", "", 401}, {"bad token", "nope", 401},
        {"guest", guest.accessToken, 403}, {"user", user.accessToken, 403}};
    for (const auto &[method, target] : routes) {
        for (const auto &caller : refused) {
            const auto reply
                = http.send(method, target, method == "GET" || method == "DELETE" ? "" : "{}", caller.token, {});
            EXPECT_EQ(reply.status, caller.status) << caller.who << ' ' << method << ' ' << target;
            EXPECT_EQ(reply.code(), caller.status) << caller.who << ' ' << method << ' ' << target;
        }
        const auto allowed
            = http.send(method, target, method == "GET" || method == "DELETE" ? "" : "{}", admin.accessToken, {});
        // Past the role check: a read answers, a write to an unknown id or with an empty body is refused by
        // the operation itself.
        const int expected = method == "GET" ? 200 : target.find("unknown-id") != std::string::npos ? 404 : 400;
        EXPECT_EQ(allowed.status, expected) << method << ' ' << target << ' ' << allowed.message();
    }
}

TEST_F(AdminAccessTest, RevokingTheRoleEndsAccessWithTheSameToken)
{
    ASSERT_EQ(http.get("/api/v1/admin/stats", admin.accessToken).status, 200);
    grant("root@example.com", false);
    EXPECT_EQ(http.get("/api/v1/admin/stats", admin.accessToken).status, 403);
    const auto me = http.get("/api/v1/users/me", admin.accessToken);
    EXPECT_EQ(me.data().at("role"), "USER");
}

TEST_F(AdminAccessTest, NoApiCallChangesARole)
{
    const Login user = server.emailUser("ann@example.com");
    const auto reply
        = http.patch("/api/v1/users/me", toJson({{"nickname", "ann"}, {"role", "ADMIN"}}), user.accessToken);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(http.get("/api/v1/admin/stats", user.accessToken).status, 403);
}

TEST_F(AdminAccessTest, AuditLogRecordsWhoDidWhat)
{
    ASSERT_EQ(http.post("/api/v1/admin/legal", toJson({{"type", "terms"}, {"version", "2.0"}, {"content", "条款"}}),
                      admin.accessToken)
                  .status,
        200);
    const auto log = http.get("/api/v1/admin/audit?page=1&pageSize=10", admin.accessToken);
    ASSERT_EQ(log.status, 200) << log.message();
    const auto &list = log.data().at("list").as_array();
    ASSERT_EQ(list.size(), 2U); // the grant from the command line, then the new version
    EXPECT_EQ(list[0].at("action"), "legal.create");
    EXPECT_EQ(list[0].at("actor"), "root@example.com");
    EXPECT_EQ(list[0].at("actorId"), json::value(admin.userId));
    EXPECT_EQ(list[0].at("detail").at("version"), "2.0");
    EXPECT_EQ(list[0].at("createdAt"), "2026-12-15T10:00:00.000Z");
    EXPECT_EQ(list[1].at("action"), "admin.grant");
    EXPECT_TRUE(list[1].at("actorId").is_null());
    EXPECT_EQ(log.data().at("total"), 2);
}

} // namespace
} // namespace corvane::test
