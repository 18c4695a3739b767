#include "support/TestServer.h"

#include <cstdlib>

#include "db/Database.h"
#include "domain/Crypto.h"

namespace corvane::test {
namespace {

// `url` (a libpq URI) naming the database `name` instead.
std::string withDatabase(std::string url, const std::string &name)
{
    const auto path = url.find('/', url.find("://") + 3);
    const auto query = url.find('?', path);
    url.replace(path + 1, (query == std::string::npos ? url.size() : query) - path - 1, name);
    return url;
}

// A database server that cannot be reached (stopped, restarting, a failover) is a passing state:
// the service answers 503 with Retry-After meanwhile, and carries on by itself once it is back.
TEST(DatabaseOutageTest, AnUnreachableDatabaseAnswers503AndTheServiceRecovers)
{
    const char *base = std::getenv("CORVANE_TEST_DATABASE_URL");
    if (base == nullptr) {
        GTEST_SKIP() << "needs CORVANE_TEST_DATABASE_URL (the outage is one database refusing connections)";
    }
    const std::string name = "outage_" + crypto::randomHex(6);
    db::Database admin(base);
    admin.execScript("CREATE DATABASE " + name);
    const auto refuseConnections = [&](bool refuse) {
        admin.execScript("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (refuse ? "false" : "true"));
        if (refuse) {
            admin.prepare("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = ?")
                .bind(1, name)
                .run();
        }
    };
    {
        TestServerOptions options;
        options.databaseUrl = withDatabase(base, name);
        TestServer server(options);
        const auto client = server.client();
        const auto guest = client.post("/api/v1/auth/guest", toJson({{"deviceId", "outage-device"}}));
        ASSERT_EQ(guest.status, 200) << guest.rawBody;
        const std::string token(guest.data().at("accessToken").as_string());
        ASSERT_EQ(client.post("/api/v1/tasks", toJson({{"title", "停机前"}}), token).status, 200);

        refuseConnections(true);
        for (const auto &reply : {client.get("/api/v1/tasks", token), client.get("/api/v1/tasks", token),
                 client.post("/api/v1/tasks", toJson({{"title", "停机中"}}), token)}) {
            EXPECT_EQ(reply.status, 503) << reply.rawBody;
            EXPECT_EQ(reply.header("retry-after"), "1");
            EXPECT_EQ(reply.message(), "服务暂时不可用，请稍后重试");
        }
        EXPECT_EQ(client.get("/api/v1/health").status, 200) << "the service itself is up";

        refuseConnections(false);
        const auto list = client.get("/api/v1/tasks", token);
        ASSERT_EQ(list.status, 200) << list.rawBody;
        const auto &tasks = list.data().as_array();
        ASSERT_EQ(tasks.size(), 1U);
        EXPECT_EQ(tasks[0].at("title"), "停机前");
        EXPECT_EQ(client.post("/api/v1/tasks", toJson({{"title", "恢复后"}}), token).status, 200);
    }
    admin.execScript("DROP DATABASE " + name + " WITH (FORCE)");
}

} // namespace
} // namespace corvane::test
