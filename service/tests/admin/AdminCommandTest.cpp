#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "admin/AdminFixture.h"
#include "app/AdminCommand.h"
#include "db/Database.h"
#include "db/Migrations.h"

extern char **environ;

namespace corvane::test {
namespace {

namespace json = boost::json;

std::string roleOf(const std::filesystem::path &dir, const std::string &email)
{
    db::Database database((dir / "corvane.db").string());
    auto stmt = database.prepare("SELECT role FROM users WHERE email = ?");
    stmt.bind(1, email);
    return stmt.step() ? stmt.getText(0) : "";
}

struct Run {
    int status;
    std::string out;
    std::string err;
};

Run command(const std::vector<std::string> &args)
{
    std::ostringstream out;
    std::ostringstream err;
    const auto noEnv = [](const char *) { return std::optional<std::string>(); };
    const int status = app::runAdminCommand(args, noEnv, out, err);
    return {status, out.str(), err.str()};
}

class AdminCommandTest : public ::testing::Test {
protected:
    AdminCommandTest()
    {
        db::Database database((m_dir.path() / "corvane.db").string());
        db::migrate(database);
        database
            .prepare("INSERT INTO users (id, role, email, created_at, updated_at) VALUES ('u1', 'USER', "
                     "'boss@example.com', '2026-12-01T00:00:00.000Z', '2026-12-01T00:00:00.000Z')")
            .run();
    }

    std::string dir() const { return m_dir.path().string(); }
    TempDir m_dir;
};

TEST_F(AdminCommandTest, GrantsAndRevokesByEmailAndAuditsIt)
{
    auto run = command({"grant", "Boss@Example.com", "--data-dir", dir()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Boss@Example.com is now an administrator\n");
    EXPECT_EQ(roleOf(m_dir.path(), "boss@example.com"), "ADMIN");
    EXPECT_EQ(command({"grant", "boss@example.com", "--data-dir", dir()}).out,
        "boss@example.com is already an administrator\n");

    run = command({"revoke", "boss@example.com", "--data-dir", dir()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(roleOf(m_dir.path(), "boss@example.com"), "USER");

    db::Database database((m_dir.path() / "corvane.db").string());
    auto audit = database.prepare("SELECT action, actor, actor_id IS NULL, target_id FROM admin_audit_log ORDER BY id");
    std::vector<std::string> actions;
    while (audit.step()) {
        actions.push_back(audit.getText(0));
        EXPECT_EQ(audit.getText(1), "command line");
        EXPECT_EQ(audit.getInt(2), 1);
        EXPECT_EQ(audit.getText(3), "u1");
    }
    EXPECT_EQ(actions, (std::vector<std::string> {"admin.grant", "admin.revoke"}));
}

TEST_F(AdminCommandTest, RefusesWhatItCannotDo)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    TempDir empty;
    const std::vector<Case> cases = {
        {{"grant", "nobody@example.com", "--data-dir", dir()}, 1},
        {{"grant", "boss@example.com", "--data-dir", empty.path().string()}, 1},
        {{"promote", "boss@example.com", "--data-dir", dir()}, 2},
        {{"grant"}, 2},
        {{"grant", "boss@example.com", "--no-such-flag"}, 2},
    };
    for (const auto &[args, status] : cases) {
        const auto run = command(args);
        EXPECT_EQ(run.status, status) << args[0] << ' ' << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_EQ(roleOf(m_dir.path(), "boss@example.com"), "USER");
    // A mistyped directory gets no database.
    EXPECT_FALSE(std::filesystem::exists(empty.path() / "corvane.db"));
}

int runBinary(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {CORVANE_SERVICE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AdminCommandBinaryTest, TheRealCommandOpensTheConsoleToARunningServiceUser)
{
    TempDir dir;
    TestServerOptions options;
    options.databasePath = (dir.path() / "corvane.db").string();
    TestServer server(options);
    const Login boss = server.emailUser("boss@example.com");
    const auto http = server.client();
    EXPECT_EQ(http.get("/api/v1/admin/stats", boss.accessToken).status, 403);

    // The command reaches the database the server uses, whichever engine that is.
    const std::vector<std::string> where = {"--data-dir", dir.path().string(), "--database", server.database()};
    const auto admin = [&](const std::string &verb, const std::string &email) {
        std::vector<std::string> args = {"admin", verb, email};
        args.insert(args.end(), where.begin(), where.end());
        return runBinary(args);
    };
    EXPECT_EQ(admin("grant", "boss@example.com"), 0);
    const auto stats = http.get("/api/v1/admin/stats", boss.accessToken);
    EXPECT_EQ(stats.status, 200);
    EXPECT_EQ(stats.data().at("roleDistribution"), (json::object {{"ADMIN", 1}}));

    EXPECT_EQ(admin("revoke", "boss@example.com"), 0);
    EXPECT_EQ(http.get("/api/v1/admin/stats", boss.accessToken).status, 403);
    EXPECT_EQ(admin("grant", "ghost@example.com"), 1);
}

} // namespace
} // namespace corvane::test
