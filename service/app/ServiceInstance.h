#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/MailDelivery.h"
#include "app/OpenAiChatClient.h"
#include "app/WechatApiProvider.h"
#include "http/App.h"

namespace corvane {
class Clock;
class Mailer;
namespace db {
class Database;
}
} // namespace corvane

namespace corvane::app {

struct InstanceOptions {
    // A SQLite file (":memory:" in tests) or a postgresql:// URL.
    std::string database;
    // At least this many database connections: one per lane, and on PostgreSQL one more for the
    // periodic jobs.
    std::size_t databasePool = 2;
    std::filesystem::path uploadsDir;
    http::AppConfig http;
    std::string publicUrl; // empty: http://<listen address>
    WechatApiSettings wechat; // empty AppID: WeChat sign-in off, or the development stand-in
    bool devWechat = false; // the stand-in that signs anyone in (--insecure-dev-wechat)
    std::size_t passwordWorkers = 0; // 0: half the cores
    std::size_t passwordQueue = 32; // password checks waiting beyond this are answered 503
    // 32 bytes sealing the providers' API keys; empty: a key for this run only (tests).
    std::string secretKey;
    // The assistant's calls to its language model: time-outs and how many at once.
    OpenAiChatSettings models;
    // Reminders run when they come due. Off, only the slow periodic pass and runReminders() run
    // them: for tests that move a clock by hand.
    bool timedReminders = true;
    // Mail through a transport: the sender and the retry timing.
    MailQueueSettings mailQueue;
    // Lanes (request threads, each with its own connection and App); 0: one per core. A
    // ":memory:" database has one, since each connection to it is a database of its own.
    std::size_t threads = 0;
};

// The whole service wired together: database (migrated), domain environment, HTTP app,
// server and its periodic jobs. main() and the tests build the same thing.
class ServiceInstance {
public:
    // Mail goes straight to `mailer`: the outbox folder, a fake in tests.
    ServiceInstance(const InstanceOptions &options, const Clock &clock, Mailer &mailer);
    // Mail is kept in the database's mail queue and delivered from there through `transport` (SMTP).
    ServiceInstance(const InstanceOptions &options, const Clock &clock, MailTransport &transport);
    ~ServiceInstance();
    ServiceInstance(const ServiceInstance &) = delete;
    ServiceInstance &operator=(const ServiceInstance &) = delete;

    std::optional<std::string> listen(const std::string &host, std::uint16_t port);
    std::uint16_t port() const;
    void stopOnSignals();
    void run();
    void stop();

    std::size_t lanes() const;
    std::size_t databaseConnections() const;
    // Password hashes and checks handed to their workers since the start.
    std::size_t passwordJobsTaken() const;

    // Runs `job` on lane 0's thread (or the named lane's) and waits for it: the only safe way for
    // another thread to touch the database while the server runs.
    void runOnLoop(const std::function<void(Env &)> &job);
    void runOnLane(std::size_t lane, const std::function<void(Env &)> &job);
    // The periodic jobs, also callable directly (on lane 0's thread).
    void runReminders();
    void runMaintenance();
    // For tests and diagnostics; read a lane's on its thread (runOnLane).
    const http::App &app(std::size_t lane = 0) const;

private:
    struct Parts;
    explicit ServiceInstance(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
};

} // namespace corvane::app
