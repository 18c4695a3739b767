#include "support/TestServer.h"

#include <cstdlib>
#include <functional>
#include <optional>

#include "db/Database.h"
#include "domain/kernel/Crypto.h"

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

void expectOutageAnswer(const Reply &reply)
{
    EXPECT_EQ(reply.status, 503) << reply.rawBody;
    EXPECT_EQ(reply.header("retry-after"), "1");
    EXPECT_EQ(reply.message(), "服务暂时不可用，请稍后重试");
}

// A database of its own on the test server, so that its connections can be refused and ended
// without touching other tests'.
class DatabaseOutageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *base = std::getenv("CORVANE_TEST_DATABASE_URL");
        if (base == nullptr) {
            GTEST_SKIP() << "needs CORVANE_TEST_DATABASE_URL (the outage is one database refusing connections)";
        }
        m_admin.emplace(base);
        m_admin->execScript("CREATE DATABASE " + m_name);
        m_options.databaseUrl = withDatabase(base, m_name);
    }
    void TearDown() override
    {
        if (m_admin) {
            m_admin->execScript("DROP DATABASE " + m_name + " WITH (FORCE)");
        }
    }

    // Ends every connection to the database, as a restart or a failover does, and waits until
    // they are gone.
    void endConnections()
    {
        m_admin->prepare("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = ?")
            .bind(1, m_name)
            .run();
    }
    void refuseConnections(bool refuse)
    {
        m_admin->execScript("ALTER DATABASE " + m_name + " ALLOW_CONNECTIONS " + (refuse ? "false" : "true"));
        if (refuse) {
            endConnections();
        }
    }

    const std::string m_name = "outage_" + crypto::randomHex(6);
    std::optional<db::Database> m_admin;
    TestServerOptions m_options;
};

// A database server that cannot be reached (stopped, restarting, a failover) is a passing state:
// the service answers 503 with Retry-After meanwhile, and carries on by itself once it is back.
TEST_F(DatabaseOutageTest, AnUnreachableDatabaseAnswers503AndTheServiceRecovers)
{
    TestServer server(m_options);
    const auto client = server.client();
    const auto guest = client.post("/api/v1/auth/guest", toJson({{"deviceId", "outage-device"}}));
    ASSERT_EQ(guest.status, 200) << guest.rawBody;
    const std::string token(guest.data().at("accessToken").as_string());
    ASSERT_EQ(client.post("/api/v1/tasks", toJson({{"title", "停机前"}}), token).status, 200);

    refuseConnections(true);
    for (const auto &reply : {client.get("/api/v1/tasks", token), client.get("/api/v1/tasks", token),
             client.post("/api/v1/tasks", toJson({{"title", "停机中"}}), token)}) {
        expectOutageAnswer(reply);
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

// The server ended the connection while the service was idle and is back at once: the request
// that finds the connection broken is answered as in any outage, read or write, and the next
// one runs on a new connection.
TEST_F(DatabaseOutageTest, TheRequestThatFindsItsConnectionBrokenAnswers503AndTheNextOneWorks)
{
    TestServer server(m_options);
    const auto client = server.client();
    const Login guest = server.guest("dropped-device");
    ASSERT_EQ(client.post("/api/v1/tasks", toJson({{"title", "断开前"}}), guest.accessToken).status, 200);
    const auto read = [&] { return client.get("/api/v1/tasks", guest.accessToken); };
    const auto write = [&] { return client.post("/api/v1/tasks", toJson({{"title", "断开后"}}), guest.accessToken); };
    // Each lane has a database connection of its own, and each request is a connection to the
    // next lane: once they are all ended, every lane's first request finds its own broken.
    for (const auto &request : {std::function<Reply()>(read), std::function<Reply()>(write)}) {
        for (std::size_t lane = 0; lane < server.service().lanes(); ++lane) {
            ASSERT_EQ(read().status, 200) << "every lane's connection is open before they are ended";
        }
        endConnections();
        for (std::size_t lane = 0; lane < server.service().lanes(); ++lane) {
            expectOutageAnswer(request());
        }
        const auto next = request();
        EXPECT_EQ(next.status, 200) << next.rawBody;
    }
    EXPECT_EQ(read().data().as_array().size(), 2U) << "the refused write left nothing behind";
}

} // namespace
} // namespace corvane::test
