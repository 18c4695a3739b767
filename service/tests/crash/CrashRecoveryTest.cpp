/*
 * Runs the built service as a separate process, kills it with SIGKILL while two threads create
 * tasks over HTTP, and starts it again on the same data directory. A task whose creation was
 * answered with 200 must still be listed afterwards. The writers and the main thread share the set
 * of acknowledged ids under a mutex until the writers are joined.
 */
#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "db/Database.h"
#include "support/ServiceProcess.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// The real executable, killed hard by the test.
ServiceProcess::Options serviceIn(const std::filesystem::path &dataDir)
{
    // Port 0 lets the system pick a free port, which is why the clients ask the process for its
    // port.
    return {{"--listen", "127.0.0.1:0", "--data-dir", dataDir.string(), "--quiet"}};
}

TEST(CrashRecoveryTest, KillNineDuringWritesKeepsEveryAcknowledgedWrite)
{
    TempDir dir;
    std::set<std::string> acknowledged;
    std::string token;
    std::string refreshToken;
    {
        ServiceProcess service(CORVANE_SERVICE_BINARY, serviceIn(dir.path()));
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
                        // Writer and counter together make each key unique, such as "1-7"; with
                        // the counter alone, the two writers would send the same keys.
                        const auto reply = http.post("/api/v1/tasks",
                            toJson({{"title", "写入 " + std::to_string(w) + "-" + std::to_string(i)}}), token,
                            {{"Idempotency-Key", std::to_string(w) + "-" + std::to_string(i)}});
                        if (reply.status == 200) {
                            std::lock_guard lock(mutex);
                            // Noted only after the 200 has arrived. A task may be stored while its
                            // answer is lost in the kill, so the restarted service may list more
                            // tasks than this set.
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
                // The lock has its own scope so that it is released before the yield and the
                // writers can get on.
                std::lock_guard lock(mutex);
                if (acknowledged.size() >= 200) {
                    break;
                }
            }
            std::this_thread::yield();
        }
        // Killed before stop is set; the other way round, the writers could finish their requests
        // and nothing would be in flight.
        service.kill(SIGKILL);
        stop = true;
        for (auto &writer : writers) {
            writer.join();
        }
    }
    ASSERT_GE(acknowledged.size(), 200U);

    {
        // Looks at the file before the restart, while it is still as the killed process left it.
        db::Database database((dir.path() / "corvane.db").string());
        auto check = database.prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.getText(0), "ok");
    }

    ServiceProcess restarted(CORVANE_SERVICE_BINARY, serviceIn(dir.path()));
    const HttpClient http(restarted.port());
    // The limit must stay above the number of acknowledged tasks, or those beyond the page would
    // look lost.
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
