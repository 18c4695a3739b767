#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ServiceInstance.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Mailer.h"
#include "support/EventStream.h"
#include "support/HttpClient.h"

namespace corvane::test {

class FakeClock : public Clock {
public:
    FakeClock();
    std::int64_t nowMs() const override { return m_now.load(); }
    void advanceMs(std::int64_t ms) { m_now += ms; }

private:
    std::atomic<std::int64_t> m_now;
};

class FakeMailer : public Mailer {
public:
    bool send(db::Database &db, const MailMessage &message) override;
    // The six-digit code of the newest message to `email`; empty when none.
    std::string lastCodeFor(const std::string &email) const;
    std::size_t count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<MailMessage> m_sent;
};

// A temporary directory removed with its contents when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct Login {
    std::string accessToken;
    std::string refreshToken;
    std::string userId;
};

struct TestServerOptions {
    app::WechatApiSettings wechat; // no AppID: WeChat sign-in off, or the development stand-in (devWechat)
    bool accessLog = false;
    // A file to see what survives a restart. With CORVANE_TEST_DATABASE_URL set, a PostgreSQL
    // schema stands for it.
    std::string databasePath = ":memory:";
    // A real SQLite file even with CORVANE_TEST_DATABASE_URL set (the source of a migration).
    bool forceSqlite = false;
    // Used as given when set (a postgresql:// URL); wins over databasePath.
    std::string databaseUrl;
    std::size_t answerCacheBytes = 64 * 1024 * 1024;
    std::size_t passwordWorkers = 1;
    std::size_t passwordQueue = 32;
    // Throttled answers come at once unless a test looks at the holding back.
    std::chrono::milliseconds maxAnswerDelay {0};
    std::vector<std::string> trustedProxies;
    // The system clock, with reminders run when they come due; else `clock`, moved by hand, and
    // reminders run only when a test asks.
    bool realClock = false;
    http::EventStreamLimits events;
    // The assistant's model calls (time-outs, the stall limit, how many at once) and the silence
    // after which its streamed answers carry a comment.
    app::OpenAiChatSettings models;
    std::chrono::milliseconds assistantHeartbeat {15000};
    // Set: mail goes into the database's mail queue and out through it (`mailer` stays empty).
    app::MailTransport *mailTransport = nullptr;
    app::MailQueueSettings mailQueue;
    // 32 bytes: servers given the same key open what the others sealed. Empty: one of its own.
    std::string secretKey;
    bool devWechat = false;
    // Request threads (lanes); 0: CORVANE_TEST_THREADS when set, else the service's default (one
    // per core). More than one on SQLite puts an in-memory database in a file, which they share
    // (unless forceSqlite).
    std::size_t threads = 0;
};

// The real service on port 0 with an in-memory database (or a PostgreSQL schema of its own),
// served on its own thread;
// the destructor stops it and joins the thread.
class TestServer {
public:
    explicit TestServer(const TestServerOptions &options = {});
    ~TestServer();

    std::uint16_t port() const { return m_service->port(); }
    // Where the service says it is reached: http://127.0.0.1:<port>.
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }
    HttpClient client() const { return HttpClient(port()); }
    app::ServiceInstance &service() { return *m_service; }
    // What the service was given as --database: a SQLite file or a postgresql:// URL.
    const std::string &database() const { return m_database; }
    const std::filesystem::path &uploadsDir() const { return m_dir.path(); }

    Login guest(const std::string &deviceId);
    Login emailUser(const std::string &email);

    FakeClock clock;
    SystemClock systemClock;
    FakeMailer mailer;

private:
    TempDir m_dir;
    TempDir m_dataDir; // a SQLite file that stands for ":memory:" with several lanes
    std::string m_schema; // on PostgreSQL, this server's own, dropped with it
    std::string m_database;
    std::unique_ptr<app::ServiceInstance> m_service;
    std::thread m_thread;
};

// Polls until `done` holds; false when it still does not after `timeout`.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Base of the per-resource fixtures.
class ServiceTest : public ::testing::Test {
protected:
    TestServer server;
    HttpClient http = server.client();
};

} // namespace corvane::test
