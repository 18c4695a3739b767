#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <vips/vips.h>

#include "db/Database.h"
#include "db/Migrations.h"
#include "domain/administration/AdminRoles.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Env.h"
#include "domain/tasks/Notifications.h"
#include "support/TestServer.h"

extern char **environ;

namespace corvane::test {
namespace {

namespace json = boost::json;

// Every table the service writes; avatars are compared by what is served.
const std::vector<std::string> kTables = {"users", "sessions", "used_refresh_tokens", "email_codes",
    "wechat_identities", "wechat_dev_codes", "sign_in_failures", "rate_events", "ai_preferences", "task_lists", "tasks",
    "task_instances", "reminders", "task_dependencies", "pomodoros", "notifications", "idempotency_keys",
    "legal_documents", "model_providers", "admin_audit_log", "account_events", "mail_queue"};

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The real executable, without a CORVANE_DATABASE_URL of the caller's unless one is given.
Run migrate(const std::vector<std::string> &args, const std::string &envDatabaseUrl = "")
{
    TempDir io;
    std::vector<std::string> all = {CORVANE_SERVICE_BINARY, "migrate"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("CORVANE_DATABASE_URL=")) {
            env.emplace_back(*entry);
        }
    }
    if (!envDatabaseUrl.empty()) {
        env.push_back("CORVANE_DATABASE_URL=" + envDatabaseUrl);
    }
    std::vector<char *> envp;
    for (auto &entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const auto outPath = (io.path() / "out").string();
    const auto errPath = (io.path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// A schema of its own on the test server, dropped afterwards; empty without one.
class PgTarget {
public:
    PgTarget()
    {
        const char *base = std::getenv("CORVANE_TEST_DATABASE_URL");
        if (base == nullptr || *base == '\0') {
            return;
        }
        m_base = base;
        m_schema = "m_" + crypto::randomHex(8);
        db::Database(m_base).execScript("CREATE SCHEMA " + m_schema);
        m_url = m_base + (m_base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + m_schema;
    }
    ~PgTarget()
    {
        if (!m_schema.empty()) {
            db::Database(m_base).execScript("DROP SCHEMA " + m_schema + " CASCADE");
        }
    }
    const std::string &url() const { return m_url; }

private:
    std::string m_base;
    std::string m_schema;
    std::string m_url;
};

#define REQUIRE_POSTGRES(target)                                                                                       \
    if ((target).url().empty()) {                                                                                      \
        GTEST_SKIP() << "CORVANE_TEST_DATABASE_URL is not set";                                                        \
    }

std::int64_t count(db::Database &database, const std::string &table)
{
    auto stmt = database.prepare("SELECT COUNT(*) FROM " + table);
    stmt.step();
    return stmt.getInt(0);
}

std::string render(const db::SqlValue &value)
{
    return std::visit(
        [](const auto &v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, db::Null>) {
                return "NULL";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return "'" + v + "'";
            } else {
                std::ostringstream text;
                text.precision(17);
                text << v << (std::is_same_v<T, double> ? "d" : "i");
                return text.str();
            }
        },
        value);
}

// Every row of a table, with SQLite's columns (plus its rowid where PostgreSQL keeps one), as text
// in a fixed order, so that both engines' rows compare exactly, type included.
std::vector<std::string> rowsOf(db::Database &database, const std::string &table, bool withRowid)
{
    std::vector<std::string> columns;
    if (withRowid) {
        columns.push_back("rowid");
    }
    if (database.isPostgres()) {
        auto stmt
            = database.prepare("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                               "current_schema() AND table_name = ? AND column_name <> 'rowid' ORDER BY column_name");
        stmt.bind(1, table);
        while (stmt.step()) {
            columns.push_back(stmt.getText(0));
        }
    } else {
        auto stmt = database.prepare("SELECT name FROM pragma_table_info(?) ORDER BY name");
        stmt.bind(1, table);
        while (stmt.step()) {
            columns.push_back(stmt.getText(0));
        }
    }
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        select += (i == 0 ? "" : ", ") + columns[i];
    }
    auto stmt = database.prepare(select + " FROM " + table);
    std::vector<std::string> rows;
    while (stmt.step()) {
        std::string row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            row += columns[i] + "=" + render(stmt.getValue(static_cast<int>(i))) + " ";
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string pngImage()
{
    VipsImage *image = nullptr;
    vips_black(&image, 64, 48, "bands", 3, nullptr);
    void *buffer = nullptr;
    std::size_t size = 0;
    vips_image_write_to_buffer(image, ".png", &buffer, &size, nullptr);
    g_object_unref(image);
    std::string bytes(static_cast<const char *>(buffer), size);
    g_free(buffer);
    return bytes;
}

// A SQLite database with one account and one task, written directly.
std::filesystem::path smallSource(const std::filesystem::path &dir)
{
    const auto path = dir / "corvane.db";
    db::Database database(path.string());
    db::migrate(database);
    database.execScript(
        "INSERT INTO users (id, role, email, created_at, updated_at) VALUES ('u1', 'USER', 'ann@example.com', "
        "'2026-12-01T00:00:00.000Z', '2026-12-01T00:00:00.000Z');"
        "INSERT INTO tasks (id, user_id, title, created_at, updated_at) VALUES ('t1', 'u1', 'x', "
        "'2026-12-01T00:00:00.000Z', '2026-12-01T00:00:00.000Z');");
    return path;
}

std::int64_t rowsInAllTables(db::Database &database)
{
    std::int64_t total = 0;
    for (const auto &table : kTables) {
        total += count(database, table);
    }
    return total;
}

// What an account made over a while on an embedded service, and what it holds to come back.
struct Seeded {
    Login ann;
    std::string refreshToken; // issued before the move, after one renewal
    std::string avatarUrl;
    std::string avatarBytes;
    json::value tasks;
    json::value lists;
};

Seeded seed(TestServer &server)
{
    const auto http = server.client();
    Seeded seeded;
    Login &ann = seeded.ann;
    ann = server.emailUser("ann@example.com");
    server.guest("guest-device");
    server.clock.advanceMs(61'000);
    http.post("/api/v1/auth/email/send-code", toJson(json::object {{"email", "ann@example.com"}}));
    EXPECT_EQ(http.post("/api/v1/auth/password/set",
                      toJson(json::object {{"email", "ann@example.com"},
                          {"code", server.mailer.lastCodeFor("ann@example.com")}, {"password", "secret-ann-1"}}))
                  .status,
        200);
    // A failed attempt leaves throttle rows; setting the password ended the earlier sessions.
    http.post("/api/v1/auth/email/login-password",
        toJson(json::object {{"email", "ann@example.com"}, {"password", "wrong"}, {"deviceId", "d"}}));
    const auto signedIn = http.post("/api/v1/auth/email/login-password",
        toJson(json::object {{"email", "ann@example.com"}, {"password", "secret-ann-1"}, {"deviceId", "d"}}));
    EXPECT_EQ(signedIn.status, 200) << signedIn.message();
    ann.accessToken = std::string(signedIn.data().at("accessToken").as_string());
    ann.refreshToken = std::string(signedIn.data().at("refreshToken").as_string());

    const auto post = [&](const std::string &target, const json::object &body) {
        const auto reply = http.post(target, toJson(body), ann.accessToken);
        EXPECT_EQ(reply.status, 200) << target << ' ' << reply.message();
        return reply.data().is_object() && reply.data().as_object().contains("id")
            ? std::string(reply.data().at("id").as_string())
            : std::string();
    };
    const auto list = post("/api/v1/task-lists", {{"name", "工作"}, {"color", "#EF4444"}});
    const auto parent = post("/api/v1/tasks", {{"title", "发布新版本"}, {"listId", list}});
    const auto first = post("/api/v1/tasks", {{"title", "写说明"}, {"parentId", parent}});
    post("/api/v1/tasks", {{"title", "打包"}, {"parentId", parent}});
    // A parent made after its child: rows in insertion order would refer forward.
    const auto project = post("/api/v1/tasks", {{"title", "季度目标"}});
    EXPECT_EQ(
        http.patch("/api/v1/tasks/" + parent, toJson(json::object {{"parentId", project}}), ann.accessToken).status,
        200);
    const auto daily = post("/api/v1/tasks",
        {{"title", "每日站会"}, {"startDate", "2026-12-15T01:00:00.000Z"}, {"dueDate", "2026-12-15T01:15:00.000Z"},
            {"recurrenceRule", {{"freq", "daily"}, {"interval", 1}}}});
    post("/api/v1/tasks/" + daily + "/complete-instance", {{"scheduledDate", "2026-12-16T01:15:00.000Z"}});
    post("/api/v1/tasks/" + daily + "/skip-instance", {{"scheduledDate", "2026-12-17T01:15:00.000Z"}});
    post("/api/v1/tasks/" + first + "/reminders", {{"type", "before_start"}, {"offsetMinutes", 15}});
    const auto pomodoro = post("/api/v1/pomodoros", {{"duration", 1500}});
    post("/api/v1/pomodoros/" + pomodoro + "/complete", {});
    EXPECT_EQ(http.post("/api/v1/tasks", toJson(json::object {{"title", "一次"}}), ann.accessToken,
                      {{"Idempotency-Key", "key-before-move"}})
                  .status,
        200);
    server.service().runOnLoop([&](Env &env) {
        notifications::add(env, ann.userId, "提醒", "写说明", first);
        adminroles::setAdmin(env.db, env.clock.nowMs(), "ann@example.com", true);
    });
    // A removed row leaves a gap in SQLite's rowids that the copy must keep.
    const auto dropped = post("/api/v1/admin/legal", {{"type", "privacy"}, {"version", "1.0"}, {"content", "草稿"}});
    post("/api/v1/admin/legal", {{"type", "terms"}, {"version", "2.0"}, {"content", "用户协议"}});
    EXPECT_EQ(http.del("/api/v1/admin/legal/" + dropped, ann.accessToken).status, 200);

    const std::string boundary = "----corvane-migrate";
    const auto uploaded = http.send("POST", "/api/v1/users/me/avatar",
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"a.png\"\r\n"
            + "Content-Type: image/png\r\n\r\n" + pngImage() + "\r\n--" + boundary + "--\r\n",
        ann.accessToken, {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    EXPECT_EQ(uploaded.status, 200) << uploaded.message();
    seeded.avatarUrl = std::string(uploaded.data().at("avatarUrl").as_string());
    EXPECT_EQ(
        http.patch("/api/v1/users/me", toJson(json::object {{"avatar", seeded.avatarUrl}}), ann.accessToken).status,
        200);
    seeded.avatarBytes = http.get(seeded.avatarUrl).rawBody;

    const auto renewed = http.post("/api/v1/auth/refresh", toJson(json::object {{"refreshToken", ann.refreshToken}}));
    EXPECT_EQ(renewed.status, 200);
    ann.accessToken = std::string(renewed.data().at("accessToken").as_string());
    seeded.refreshToken = std::string(renewed.data().at("refreshToken").as_string());
    seeded.tasks = http.get("/api/v1/tasks", ann.accessToken).data();
    seeded.lists = http.get("/api/v1/task-lists", ann.accessToken).data();
    return seeded;
}

TEST(MigrateCommandTest, MovesAnEmbeddedServiceIntoPostgresWithEverythingIntact)
{
    PgTarget target;
    REQUIRE_POSTGRES(target);
    TempDir dir;
    TempDir uploads;
    const auto sqlitePath = dir.path() / "corvane.db";
    Seeded seeded;
    {
        TestServerOptions options;
        options.databasePath = sqlitePath.string();
        options.forceSqlite = true;
        TestServer source(options);
        seeded = seed(source);
        std::filesystem::copy(source.uploadsDir(), uploads.path(), std::filesystem::copy_options::recursive);
    }

    const auto run
        = migrate({"--from", "sqlite:" + sqlitePath.string(), "--uploads", uploads.path().string()}, target.url());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("tasks: 6 rows"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("and 1 avatar"), std::string::npos) << run.out;

    {
        db::Database sqlite(sqlitePath.string());
        db::Database pg(target.url());
        const std::vector<std::string> withRowid = {"users", "notifications", "legal_documents", "model_providers"};
        for (const auto &table : kTables) {
            const bool rowid = std::find(withRowid.begin(), withRowid.end(), table) != withRowid.end();
            EXPECT_EQ(rowsOf(pg, table, rowid), rowsOf(sqlite, table, rowid)) << table;
        }
        // The seed reached the tables that matter here.
        for (const auto &table : {"used_refresh_tokens", "task_instances", "reminders", "pomodoros", "notifications",
                 "idempotency_keys", "legal_documents", "admin_audit_log", "sign_in_failures", "account_events"}) {
            EXPECT_GT(count(sqlite, table), 0) << table;
        }
        EXPECT_EQ(count(sqlite, "users"), 2);
        EXPECT_EQ(count(pg, "avatars"), 1);
    }

    TestServerOptions options;
    options.databaseUrl = target.url();
    TestServer moved(options);
    const auto http = moved.client();
    const Login &ann = seeded.ann;
    // Tokens issued before the move keep working.
    EXPECT_EQ(http.get("/api/v1/tasks", ann.accessToken).data(), seeded.tasks);
    EXPECT_EQ(http.get("/api/v1/task-lists", ann.accessToken).data(), seeded.lists);
    const auto renewed
        = http.post("/api/v1/auth/refresh", toJson(json::object {{"refreshToken", seeded.refreshToken}}));
    EXPECT_EQ(renewed.status, 200) << renewed.message();

    // The throttle after the failed attempt moved too; the new server's clock starts behind.
    moved.clock.advanceMs(5 * 60'000);
    const auto signIn = http.post("/api/v1/auth/email/login-password",
        toJson(json::object {{"email", "ann@example.com"}, {"password", "secret-ann-1"}, {"deviceId", "new-device"}}));
    ASSERT_EQ(signIn.status, 200) << signIn.message();
    EXPECT_EQ(signIn.data().at("user").at("id"), json::value(ann.userId));
    EXPECT_EQ(signIn.data().at("user").at("avatar"), json::value(seeded.avatarUrl));
    const auto avatar = http.get(seeded.avatarUrl);
    EXPECT_EQ(avatar.status, 200);
    EXPECT_EQ(avatar.rawBody, seeded.avatarBytes);

    // New rows continue after the copied identities instead of colliding with them.
    EXPECT_EQ(moved.guest("another-device").userId.empty(), false);
    moved.service().runOnLoop([&](Env &env) {
        EXPECT_EQ(
            adminroles::setAdmin(env.db, env.clock.nowMs(), "ann@example.com", false), adminroles::Outcome::Changed);
        notifications::add(env, ann.userId, "迁移后", "", std::nullopt);
    });
    db::Database pg(target.url());
    auto audit = pg.prepare("SELECT COUNT(*), MAX(id) FROM admin_audit_log");
    audit.step();
    EXPECT_EQ(audit.getInt(0), audit.getInt(1));
}

TEST(MigrateCommandTest, RefusesATargetHoldingDataAndLeavesItAsItWas)
{
    PgTarget target;
    REQUIRE_POSTGRES(target);
    TempDir dir;
    const auto source = smallSource(dir.path());
    {
        db::Database pg(target.url());
        db::migrate(pg);
        pg.execScript(
            "INSERT INTO email_codes (email, code_hash, expires_at, sent_at) VALUES ('x@example.com', 'h', 1, 1)");
    }
    const auto run = migrate({"--from", source.string(), "--to", target.url()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("already holds data (table email_codes)"), std::string::npos) << run.err;
    db::Database pg(target.url());
    EXPECT_EQ(rowsInAllTables(pg), 1);

    // Once emptied, a migrated schema is a fine target.
    pg.execScript("DELETE FROM email_codes");
    const auto again = migrate({"--from", source.string(), "--to", target.url()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(count(pg, "tasks"), 1);
}

TEST(MigrateCommandTest, AFailureHalfwayLeavesTheTargetEmpty)
{
    PgTarget target;
    REQUIRE_POSTGRES(target);
    TempDir dir;
    const auto source = smallSource(dir.path());
    {
        // A task whose account is gone: PostgreSQL's foreign key refuses it after users were copied.
        db::Database sqlite(source.string());
        sqlite.execScript("PRAGMA foreign_keys=OFF;"
                          "INSERT INTO tasks (id, user_id, title, created_at, updated_at) VALUES ('t2', 'gone', 'y', "
                          "'2026-12-01T00:00:00.000Z', '2026-12-01T00:00:00.000Z');");
    }
    const auto run = migrate({"--from", source.string(), "--to", target.url()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("migration failed"), std::string::npos) << run.err;
    db::Database pg(target.url());
    EXPECT_EQ(rowsInAllTables(pg), 0);
}

TEST(MigrateCommandTest, BadArgumentsAndAMissingSourceAreRefused)
{
    TempDir dir;
    const auto source = smallSource(dir.path());
    const auto missing = dir.path() / "nope" / "corvane.db";
    const std::string pg = "postgresql://corvane:hunter2@127.0.0.1:1/none";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{}, 2},
        {{"--from"}, 2},
        {{"--from", source.string()}, 2},
        {{"--from", source.string(), "--to", (dir.path() / "other.db").string()}, 2},
        {{"--from", source.string(), "--to", "mysql://corvane:hunter2@host/db"}, 2},
        {{"--from", pg, "--to", pg}, 2},
        {{"--from", ":memory:", "--to", pg}, 2},
        {{"--from", source.string(), "--to", pg, "--verbose"}, 2},
        {{"--from", "sqlite:" + missing.string(), "--to", pg}, 1},
        {{"--from", dir.path().string(), "--to", pg}, 1},
        // Reaching the source, then not the server: said, and still no password shown.
        {{"--from", source.string(), "--to", pg}, 1},
    };
    for (const auto &[args, status] : cases) {
        const auto run = migrate(args);
        std::string line;
        for (const auto &arg : args) {
            line += arg + ' ';
        }
        EXPECT_EQ(run.status, status) << line << run.err;
        EXPECT_FALSE(run.err.empty()) << line;
        EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << line << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.db"));
    EXPECT_EQ(migrate({"--help"}).status, 0);
}

} // namespace
} // namespace corvane::test
