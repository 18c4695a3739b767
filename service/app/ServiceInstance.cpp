#include "app/ServiceInstance.h"

#include <future>
#include <iostream>
#include <mutex>

#include "db/Database.h"
#include "db/Migrations.h"
#include "db/Pool.h"
#include "domain/Clock.h"
#include "domain/DevWechatProvider.h"
#include "domain/Env.h"
#include "domain/Mailer.h"
#include "domain/RateLimiter.h"
#include "domain/ReminderScheduler.h"
#include "domain/SecretBox.h"
#include "domain/Sessions.h"
#include "domain/SignInThrottle.h"
#include "domain/WorkerPool.h"
#include "http/Idempotency.h"
#include "http/Server.h"

namespace corvane::app {

namespace {

constexpr auto kReminderPeriod = std::chrono::seconds(30);
constexpr auto kMaintenancePeriod = std::chrono::hours(1);
// Model calls mostly wait on the network; a few at once, more are told to come back.
constexpr std::size_t kOutboundThreads = 4;
constexpr std::size_t kOutboundQueue = 32;

std::unique_ptr<wechat::WechatProvider> makeWechatProvider(const WechatApiSettings &settings)
{
    if (settings.appId.empty()) {
        return std::make_unique<wechat::DevWechatProvider>();
    }
    return std::make_unique<WechatApiProvider>(settings);
}

} // namespace

// On PostgreSQL the periodic jobs run on a thread and connection of their own: a reminder run
// waiting on another instance's lock must not hold up requests. An embedded SQLite database has
// one connection, so there they run on the loop.
struct JobParts {
    db::Pool::Lease database;
    RateLimiter limiter {*database};
    Env env;
    std::mutex running;

    JobParts(db::Pool &pool, const Env &loopEnv)
        : database(pool.acquire())
        , env {*database, loopEnv.clock, loopEnv.mailer, limiter, loopEnv.workers, loopEnv.outbound, loopEnv.uploadsDir,
              loopEnv.wechat, loopEnv.publicUrl, loopEnv.secrets}
    { }
};

struct ServiceInstance::Parts {
    db::Pool pool;
    db::Pool::Lease database;
    RateLimiter limiter {*database};
    std::unique_ptr<wechat::WechatProvider> wechat;
    SecretBox secrets;
    Env env;
    http::App app;
    http::Server server;
    // After the server, so it is joined before the server it posts finished work to goes.
    WorkerPool workers;
    WorkerPool outbound;
    std::unique_ptr<JobParts> jobParts;
    WorkerPool jobs;

    Parts(const InstanceOptions &options, const Clock &clock, Mailer &mailer)
        : pool(db::DatabaseTarget::parse(options.database), options.databasePool)
        , database(pool.acquire())
        , wechat(makeWechatProvider(options.wechat))
        , secrets(options.secretKey.empty() ? SecretBox::ephemeral() : SecretBox(options.secretKey))
        , env {*database, clock, mailer, limiter, workers, outbound, options.uploadsDir, *wechat, options.publicUrl,
              secrets}
        , app(env, options.http)
        , server([this](http::HttpRequest &request) { return app.handle(request); }, &http::App::bodyLimit)
        , workers(options.passwordWorkers == 0 ? WorkerPool::defaultThreads() : options.passwordWorkers,
              options.passwordQueue, [this](WorkerPool::Task done) { server.post(std::move(done)); })
        , outbound(kOutboundThreads, kOutboundQueue, [this](WorkerPool::Task done) { server.post(std::move(done)); })
        , jobs(1, 2, [this](WorkerPool::Task done) { server.post(std::move(done)); })
    {
        db::migrate(*database);
        if (database->isPostgres()) {
            jobParts = std::make_unique<JobParts>(pool, env);
        }
        app.setTimer([this](std::chrono::milliseconds delay, std::function<void()> task) {
            server.after(delay, std::move(task));
        });
    }

    // Runs `job` with the periodic jobs' environment, one job at a time.
    template <typename Job> void withJobEnv(Job &&job)
    {
        if (!jobParts) {
            job(env);
            return;
        }
        std::lock_guard lock(jobParts->running);
        job(jobParts->env);
    }

    // Periodic work: off the loop where it has its own connection. While earlier runs still
    // fill the queue this one is dropped; the next period tries again.
    void schedule(std::function<void()> job)
    {
        if (!jobParts) {
            job();
        } else {
            jobs.submit(std::move(job), [] {});
        }
    }
};

ServiceInstance::ServiceInstance(const InstanceOptions &options, const Clock &clock, Mailer &mailer)
    : m_parts(std::make_unique<Parts>(options, clock, mailer))
{
    m_parts->server.every(kReminderPeriod, [this] { m_parts->schedule([this] { runReminders(); }); });
    m_parts->server.every(kMaintenancePeriod, [this] { m_parts->schedule([this] { runMaintenance(); }); });
}

ServiceInstance::~ServiceInstance() = default;

std::optional<std::string> ServiceInstance::listen(const std::string &host, std::uint16_t port)
{
    auto error = m_parts->server.listen(host, port);
    if (!error && m_parts->env.publicUrl.empty()) {
        // Only now is a port 0 known.
        const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        m_parts->env.publicUrl = "http://" + shownHost + ":" + std::to_string(m_parts->server.port());
    }
    return error;
}

std::uint16_t ServiceInstance::port() const
{
    return m_parts->server.port();
}

void ServiceInstance::stopOnSignals()
{
    m_parts->server.stopOnSignals();
}

void ServiceInstance::run()
{
    // Reminders that came due while the service was down are handled at once.
    runReminders();
    m_parts->server.run();
}

void ServiceInstance::stop()
{
    m_parts->server.stop();
}

void ServiceInstance::runOnLoop(const std::function<void(Env &)> &job)
{
    std::promise<void> done;
    m_parts->server.post([&] {
        try {
            job(m_parts->env);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

const http::App &ServiceInstance::app() const
{
    return m_parts->app;
}

void ServiceInstance::runReminders()
{
    try {
        int made = 0;
        m_parts->withJobEnv([&](Env &env) { made = reminders::runDue(env); });
        if (made > 0) {
            std::cerr << "corvane-service: " << made << " reminder notification(s) made" << std::endl;
        }
    } catch (const std::exception &error) {
        // A database that is away for a moment; the next period tries again.
        std::cerr << "corvane-service: reminder run failed: " << error.what() << std::endl;
    }
}

void ServiceInstance::runMaintenance()
{
    try {
        m_parts->withJobEnv([](Env &env) {
            sessions::purgeExpired(env);
            http::idempotency::purgeExpired(env);
            signinthrottle::purgeExpired(env);
            env.limiter.purgeExpired(env.clock.nowMs());
        });
    } catch (const std::exception &error) {
        std::cerr << "corvane-service: maintenance failed: " << error.what() << std::endl;
    }
}

} // namespace corvane::app
