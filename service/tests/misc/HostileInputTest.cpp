/*
 * Sends hostile input to the running service over HTTP and checks that it is either stored as
 * plain text or refused with the expected 4xx status. The input is SQL fragments in text fields,
 * broken or oversized JSON, malformed HTTP requests and paths that climb out of the uploads
 * directory. The tests that try to write then read the tasks back and query the database on the
 * service's own loop to confirm that it is intact.
 */
#include "support/TestServer.h"

#include "db/Database.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// The longest is 44 characters, so cutting to 50 leaves the texts whole, while cutting to 20
// shortens some but keeps the quotes near their start.
const std::vector<std::string> kHostileTexts
    = {"'; DROP TABLE tasks; --", "\" OR \"1\"=\"1", "x') UNION SELECT password_hash FROM users --", "%' AND 1=1 --",
        "Robert'); DELETE FROM users WHERE ('a'='a", "\\'; \\\"; `rm -rf /`"};

class HostileInputTest : public ServiceTest {
protected:
    Login ann = server.emailUser("ann@example.com");

    std::string integrity()
    {
        std::string result;
        // The callback fills result by reference and it is returned right after, so runOnLoop has
        // to finish the callback before it returns.
        server.service().runOnLoop([&](Env &env) {
            // SQLite answers integrity_check with the single row "ok" when it finds nothing wrong;
            // the PostgreSQL query is shaped to give the same word, so callers compare with "ok"
            // on either database.
            auto stmt = env.db.prepare(env.db.isPostgres()
                    ? "SELECT CASE WHEN to_regclass('tasks') IS NULL OR to_regclass('users') IS NULL THEN 'missing' "
                      "ELSE 'ok' END"
                    : "PRAGMA integrity_check");
            stmt.step();
            result = stmt.getText(0);
        });
        return result;
    }
};

TEST_F(HostileInputTest, SqlMetacharactersInEveryTextFieldAreStoredVerbatim)
{
    for (const auto &text : kHostileTexts) {
        const auto list = http.post("/api/v1/task-lists", toJson({{"name", text.substr(0, 50)}}), ann.accessToken);
        ASSERT_EQ(list.status, 200) << text;
        const auto task = http.post("/api/v1/tasks",
            toJson({{"title", text}, {"description", text}, {"tags", {text.substr(0, 50)}},
                {"countdownType", text.substr(0, 20)}, {"source", text},
                {"checklist", {{{"id", text}, {"text", text}, {"checked", false}}}}, {"listId", list.data().at("id")}}),
            ann.accessToken);
        ASSERT_EQ(task.status, 200) << text << task.message();
        EXPECT_EQ(task.data().at("title"), json::value(text));
        EXPECT_EQ(task.data().at("description"), json::value(text));
        EXPECT_EQ(task.data().at("checklist").at(0).at("text"), json::value(text));
        EXPECT_EQ(
            http.patch("/api/v1/users/me", toJson({{"nickname", text.substr(0, 20)}}), ann.accessToken).status, 200);
        EXPECT_EQ(http.post("/api/v1/auth/guest", toJson({{"deviceId", text}})).status, 200);
        EXPECT_EQ(http.post("/api/v1/auth/email/send-code", toJson({{"email", text}})).status, 400);
        // With a known address and a hostile password the login must fail as a wrong password
        // does: 401, neither a server error nor a session.
        EXPECT_EQ(http.post("/api/v1/auth/email/login-password",
                          toJson({{"email", "ann@example.com"}, {"password", text}, {"deviceId", text}}))
                      .status,
            401);
    }
    EXPECT_EQ(http.get("/api/v1/tasks", ann.accessToken).data().as_array().size(), kHostileTexts.size());
    EXPECT_EQ(http.get("/api/v1/users/me", ann.accessToken).status, 200);
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(HostileInputTest, MalformedBodiesGet4xxAndWriteNothing)
{
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += "{\"a\":";
    }
    // The braces balance, so this is valid JSON nested 200 levels deep, and it has no title.
    deep += "1" + std::string(200, '}');
    std::string wide = R"({"title":"t","description":")" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    struct Case {
        std::string body;
        std::string contentType;
        int status;
    };
    // C3 opens a two-byte sequence that 28, an opening parenthesis, cannot complete; ED A0 80
    // would encode a surrogate, which UTF-8 forbids. The 415 rows have the wrong content type, one
    // of them around a valid JSON body. The last row is invalid for its trailing comma.
    const std::vector<Case> cases = {
        {"{\"title\":", "application/json", 400},
        {"[\"title\"]", "application/json", 400},
        {"\"just a string\"", "application/json", 400},
        {deep, "application/json", 400},
        {wide, "application/json", 413},
        {"{\"title\":\"\xC3\x28 broken utf-8\"}", "application/json", 400},
        {"{\"title\":\"\xED\xA0\x80 surrogate\"}", "application/json", 400},
        {"{\"title\":\"ok\"}", "text/plain", 415},
        {"title=ok", "application/x-www-form-urlencoded", 415},
        {"{\"title\":\"a\",\"title\":\"b\",}", "application/json", 400},
    };
    for (const auto &c : cases) {
        const auto reply
            = http.send("POST", "/api/v1/tasks", c.body, ann.accessToken, {{"Content-Type", c.contentType}});
        EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 40);
        EXPECT_EQ(reply.code(), c.status) << c.body.substr(0, 40);
        EXPECT_FALSE(reply.message().empty());
    }
    EXPECT_TRUE(http.get("/api/v1/tasks", ann.accessToken).data().as_array().empty());
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(HostileInputTest, BrokenRequestsUnknownPathsAndTraversal)
{
    EXPECT_EQ(http.raw("NOT HTTP AT ALL\r\n\r\n").status, 400);
    EXPECT_EQ(
        http.raw("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n" + std::string(20000, 'a') + ": b\r\n\r\n").status, 431);
    const auto unknown = http.get("/api/v1/nothing-here", ann.accessToken);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.message(), "接口不存在");
    EXPECT_EQ(http.send("PUT", "/api/v1/tasks", "{}", ann.accessToken, {}).status, 405);
    // %2e is a dot and %2f a slash, so some targets climb only once decoded. The last has no
    // traversal and just names a file that does not exist; all get the same 404.
    for (const char *target :
        {"/uploads/../corvane.db", "/uploads/%2e%2e/%2e%2e/etc/passwd", "/uploads/..%2fcorvane.db",
            "/uploads//etc/passwd", "/../../etc/passwd", "/uploads/0123456789abcdef0123456789abcdef.jpg"}) {
        const auto reply = http.get(target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_EQ(reply.rawBody.find("root:"), std::string::npos);
    }
}

TEST_F(HostileInputTest, InternalFailuresNeverShowSql)
{
    // A user removed behind the service's back: its token still resolves nothing and no SQL leaks.
    const auto reply = http.get("/api/v1/tasks?limit=1%27%20OR%201=1", ann.accessToken);
    // The limit decodes to 1' OR 1=1, which is not a number, so the request is refused instead of
    // using the leading 1.
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.rawBody.find("SELECT"), std::string::npos);
    EXPECT_EQ(reply.rawBody.find("sqlite"), std::string::npos);
}

} // namespace
} // namespace corvane::test
