/*
 * Runs the real service inside the test process, with a clock and a mailer that tests control. The
 * TestServer constructor picks a database, builds the service, binds a port and starts the loop on
 * its own thread; the destructor undoes this in reverse. Tests then act over HTTP, and guest() and
 * emailUser() sign users in that way. The fakes are shared between the test's thread and the
 * service's, hence the atomic time and the mailer's mutex.
 */
#include "support/TestServer.h"

#include <cstdlib>
#include <regex>
#include <thread>

#include "db/Database.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Time.h"

namespace corvane::test {

namespace json = boost::json;

// A fixed start makes dates in tests repeatable; time moves only through advanceMs.
FakeClock::FakeClock()
    : m_now(*timeutil::parseIso("2026-12-15T10:00:00.000Z"))
{ }

bool FakeMailer::send(db::Database &, const MailMessage &message)
{
    std::lock_guard lock(m_mutex);
    m_sent.push_back(message);
    return true;
}

std::string FakeMailer::lastCodeFor(const std::string &email) const
{
    std::lock_guard lock(m_mutex);
    static const std::regex kCode("\\b([0-9]{6})\\b");
    // Searches from the newest message back and passes over those without a code. The word
    // boundaries demand exactly six digits, so "1234567" does not match.
    for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it) {
        std::smatch match;
        if (it->to == email && std::regex_search(it->body, match, kCode)) {
            return match[1];
        }
    }
    return {};
}

std::size_t FakeMailer::count() const
{
    std::lock_guard lock(m_mutex);
    return m_sent.size();
}

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout, and false is returned only right after a failed test.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable string, and it creates the
    // directory.
    m_path = ::mkdtemp(pattern.data());
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload reports failure without throwing, as a destructor must not throw.
    std::filesystem::remove_all(m_path, ec);
}

// Returns the SQLite path unchanged unless a PostgreSQL base URL is set. temporarySchema is filled
// only for ":memory:", which marks the schema for dropping; one named after a file stays for the
// next server.
std::string testDatabaseFor(const std::string &sqlite, std::string &temporarySchema)
{
    const char *base = std::getenv("CORVANE_TEST_DATABASE_URL");
    if (base == nullptr || *base == '\0') {
        return sqlite;
    }
    // A schema per server: a fresh one for an in-memory database, a fixed one per file so that
    // a test restarting on "the same file" finds its data.
    std::string schema;
    if (sqlite == ":memory:") {
        schema = "t_" + crypto::randomHex(8);
        temporarySchema = schema;
    } else {
        // Hashing the path gives the same schema name on each start. The letter prefix keeps the
        // name a valid unquoted SQL identifier even when the hash begins with a digit.
        schema = "f_" + crypto::hashSecret(sqlite).substr(0, 16);
    }
    db::Database admin(base);
    admin.execScript("CREATE SCHEMA IF NOT EXISTS " + schema);
    const std::string url(base);
    // The options parameter sets search_path for each connection opened with this URL, so
    // unqualified table names land in the schema. %3D is an encoded "=", and a base that already
    // has a query is extended with "&".
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

std::size_t testThreads(const TestServerOptions &options)
{
    if (options.threads > 0) {
        return options.threads;
    }
    const char *chosen = std::getenv("CORVANE_TEST_THREADS");
    return chosen != nullptr && *chosen != '\0' ? std::stoul(chosen) : 0;
}

TestServer::TestServer(const TestServerOptions &options)
{
    // An explicit URL wins, then forceSqlite, then the environment. Only the last path can set
    // m_schema, so the destructor never drops a schema for the other two.
    m_database = !options.databaseUrl.empty() ? options.databaseUrl
        : options.forceSqlite                 ? options.databasePath
                                              : testDatabaseFor(options.databasePath, m_schema);
    const std::size_t threads = testThreads(options);
    if (m_database == ":memory:" && threads > 1 && !options.forceSqlite) {
        m_database = (m_dataDir.path() / "corvane.db").string();
    }
    app::InstanceOptions instance {m_database, 2, m_dir.path(),
        http::AppConfig {{"http://localhost:5173"}, options.accessLog, options.answerCacheBytes, options.maxAnswerDelay,
            options.trustedProxies, options.events, options.assistantHeartbeat},
        "", options.wechat};
    instance.devWechat = options.devWechat;
    instance.threads = threads;
    instance.passwordWorkers = options.passwordWorkers;
    instance.passwordQueue = options.passwordQueue;
    instance.models = options.models;
    instance.timedReminders = options.realClock;
    instance.mailQueue = options.mailQueue;
    instance.secretKey = options.secretKey;
    // The two clocks are distinct classes; the cast gives the conditional a common base type, so
    // it yields a reference to a member and copies nothing.
    const Clock &serviceClock = options.realClock ? static_cast<const Clock &>(systemClock) : clock;
    m_service = options.mailTransport != nullptr
        ? std::make_unique<app::ServiceInstance>(instance, serviceClock, *options.mailTransport)
        : std::make_unique<app::ServiceInstance>(instance, serviceClock, mailer);
    // Port 0 lets the system choose a free port. Listening before the thread starts also means a
    // failure can throw with no joinable thread left to destroy, which would terminate the
    // process.
    if (auto error = m_service->listen("127.0.0.1", 0)) {
        throw std::runtime_error(*error);
    }
    m_thread = std::thread([this] { m_service->run(); });
    // Running once the loop answers: the start-up reminder pass is behind it, so it cannot land
    // in the middle of a test.
    m_service->runOnLoop([](Env &) {});
}

TestServer::~TestServer()
{
    // The order matters: the loop must end before the join can return, and the service must be
    // gone before the schema it uses is dropped.
    m_service->stop();
    m_thread.join();
    m_service.reset();
    if (!m_schema.empty()) {
        db::Database admin(std::getenv("CORVANE_TEST_DATABASE_URL"));
        admin.execScript("DROP SCHEMA " + m_schema + " CASCADE");
    }
}

Login TestServer::guest(const std::string &deviceId)
{
    const auto reply = client().post("/api/v1/auth/guest", toJson(json::object {{"deviceId", deviceId}}));
    const auto &data = reply.data().as_object();
    return {std::string(data.at("accessToken").as_string()), std::string(data.at("refreshToken").as_string()),
        std::string(data.at("user").at("id").as_string())};
}

// Needs the built-in mailer: the code is read back from it, so with mailTransport set there would
// be none to find.
Login TestServer::emailUser(const std::string &email)
{
    const auto http = client();
    http.post("/api/v1/auth/email/send-code", toJson(json::object {{"email", email}}));
    const auto reply = http.post("/api/v1/auth/email/login",
        toJson(json::object {{"email", email}, {"code", mailer.lastCodeFor(email)}, {"deviceId", "device-" + email}}));
    const auto &data = reply.data().as_object();
    return {std::string(data.at("accessToken").as_string()), std::string(data.at("refreshToken").as_string()),
        std::string(data.at("user").at("id").as_string())};
}

} // namespace corvane::test
