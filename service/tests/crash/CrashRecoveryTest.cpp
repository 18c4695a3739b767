#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "db/Database.h"
#include "support/TestServer.h"

extern char **environ;

namespace corvane::test {
namespace {

namespace json = boost::json;

// The real executable as a child process, killed hard by the test.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::filesystem::path &dataDir)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string dir = dataDir.string();
        std::vector<std::string> args
            = {CORVANE_SERVICE_BINARY, "--listen", "127.0.0.1:0", "--data-dir", dir, "--quiet"};
        std::vector<char *> argv;
        for (auto &arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("spawn failed");
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string line;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(pipeFds[0]);
        const std::string prefix = "corvane-service listening on 127.0.0.1:";
        if (!line.starts_with(prefix)) {
            throw std::runtime_error("unexpected first line: " + line);
        }
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    }
    ~ServiceProcess() { kill(SIGTERM); }

    std::uint16_t port() const { return m_port; }
    void kill(int signal)
    {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

TEST(CrashRecoveryTest, KillNineDuringWritesKeepsEveryAcknowledgedWrite)
{
    TempDir dir;
    std::set<std::string> acknowledged;
    std::string token;
    std::string refreshToken;
    {
        ServiceProcess service(dir.path());
        const HttpClient http(service.port());
        const auto login = http.post("/api/v1/auth/guest", toJson({{"deviceId", "crash-device"}}));
        token = std::string(login.data().at("accessToken").as_string());

        std::mutex mutex;
        std::atomic<bool> stop {false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; !stop; ++i) {
                    try {
                        const auto reply = http.post("/api/v1/tasks",
                            toJson({{"title", "写入 " + std::to_string(w) + "-" + std::to_string(i)}}), token,
                            {{"Idempotency-Key", std::to_string(w) + "-" + std::to_string(i)}});
                        if (reply.status == 200) {
                            std::lock_guard lock(mutex);
                            acknowledged.insert(std::string(reply.data().at("id").as_string()));
                        }
                    } catch (const std::exception &) {
                        return; // the service is gone
                    }
                }
            });
        }
        // Let the burst build up, then pull the plug while requests are in flight.
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (acknowledged.size() >= 200) {
                    break;
                }
            }
            std::this_thread::yield();
        }
        service.kill(SIGKILL);
        stop = true;
        for (auto &writer : writers) {
            writer.join();
        }
    }
    ASSERT_GE(acknowledged.size(), 200U);

    {
        db::Database database((dir.path() / "corvane.db").string());
        auto check = database.prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.getText(0), "ok");
    }

    ServiceProcess restarted(dir.path());
    const HttpClient http(restarted.port());
    const auto tasks = http.get("/api/v1/tasks?limit=1000", token);
    ASSERT_EQ(tasks.status, 200) << tasks.message();
    std::set<std::string> present;
    for (const auto &task : tasks.data().as_array()) {
        present.insert(std::string(task.at("id").as_string()));
    }
    for (const auto &id : acknowledged) {
        EXPECT_TRUE(present.count(id) == 1) << "lost acknowledged task " << id;
    }
}

} // namespace
} // namespace corvane::test
