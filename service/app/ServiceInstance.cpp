#include "app/ServiceInstance.h"

#include <future>
#include <iostream>
#include <mutex>

#include "app/ChangeSignals.h"
#include "app/ReminderWakeups.h"
#include "db/ChangeChannel.h"
#include "db/Database.h"
#include "db/Migrations.h"
#include "db/Pool.h"
#include "domain/accounts/DevWechatProvider.h"
#include "domain/accounts/Guests.h"
#include "domain/accounts/Sessions.h"
#include "domain/accounts/SignInThrottle.h"
#include "domain/accounts/UnconfiguredWechatProvider.h"
#include "domain/kernel/AccountEvents.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Env.h"
#include "domain/kernel/Mailer.h"
#include "domain/kernel/RateLimiter.h"
#include "domain/kernel/SecretBox.h"
#include "domain/tasks/ReminderScheduler.h"
#include "http/Idempotency.h"
#include "http/Server.h"
#include "http/WorkerPool.h"

namespace corvane::app {

namespace {

// Reminders run when they come due; this pass only catches what a lost wake-up would miss.
constexpr auto kReminderSafetyPeriod = std::chrono::seconds(60);
// A pass that failed (the database away) is tried again after this.
constexpr std::int64_t kFailedPassRetryMs = 5000;
constexpr auto kMaintenancePeriod = std::chrono::hours(1);
// WeChat's code exchanges wait on the network; a few at once, more are told to come back.
constexpr std::size_t kOutboundThreads = 4;
constexpr std::size_t kOutboundQueue = 32;

std::unique_ptr<wechat::WechatProvider> makeWechatProvider(const InstanceOptions &options)
{
    if (!options.wechat.appId.empty()) {
        return std::make_unique<WechatApiProvider>(options.wechat);
    }
    if (options.devWechat) {
        return std::make_unique<wechat::DevWechatProvider>();
    }
    return std::make_unique<wechat::UnconfiguredWechatProvider>();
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
              loopEnv.wechat, loopEnv.publicUrl, loopEnv.secrets, loopEnv.signal, loopEnv.models}
    { }
};

struct ServiceInstance::Parts {
    db::Pool pool;
    db::Pool::Lease database;
    RateLimiter limiter {*database};
    std::unique_ptr<wechat::WechatProvider> wechat;
    SecretBox secrets;
    // With a transport; started below, once the server exists, and stopped before it goes.
    std::unique_ptr<MailDelivery> delivery;
    // Filled in below, once what they reach exists.
    ChangeTargets targets;
    std::unique_ptr<ChangeSignal> signal;
    // Outbound HTTP on a thread of its own. Its thread is stopped first thing when the instance
    // goes (it posts to the server), but it goes after the server: the streams the server closes
    // still hold calls, whose handles curl must clean up.
    HttpTransfers transfers;
    OpenAiChatClient models;
    Env env;
    http::App app;
    http::Server server;
    // After the server, so it is joined before the server it posts finished work to goes.
    WorkerPool workers;
    WorkerPool outbound;
    std::unique_ptr<JobParts> jobParts;
    WorkerPool jobs;
    std::unique_ptr<ReminderWakeups> wakeups;
    // Last, so its thread stops before anything it posts to goes.
    std::unique_ptr<db::ChangeListener> listener;

    Parts(const InstanceOptions &options, const Clock &clock, Mailer *direct, MailTransport *transport)
        : pool(db::DatabaseTarget::parse(options.database), options.databasePool)
        , database(pool.acquire())
        , wechat(makeWechatProvider(options))
        , secrets(options.secretKey.empty() ? SecretBox::ephemeral() : SecretBox(options.secretKey))
        , delivery(transport == nullptr
                  ? nullptr
                  : std::make_unique<MailDelivery>(*database, clock, secrets, *transport, options.mailQueue))
        , signal(makeSignal())
        , models(
              transfers, [this](std::function<void()> done) { server.post(std::move(done)); }, options.models)
        , env {*database, clock, direct != nullptr ? *direct : *delivery, limiter, workers, outbound,
              options.uploadsDir, *wechat, options.publicUrl, secrets, *signal, models}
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
        const auto sweep = server.addAlarm([this] { app.streams().sweep(); });
        app.streams().setAlarm([this, sweep](std::chrono::milliseconds delay) { server.setAlarm(sweep, delay); });
        if (delivery) {
            delivery->start(server);
        }
        wakeups = std::make_unique<ReminderWakeups>(
            server, clock, [this](ReminderWakeups::Done done) { startPass(std::move(done)); }, options.timedReminders);
        targets.accountChanged = [this](const std::string &userId) { app.streams().wake(userId); };
        targets.reminderDueAt = [this](std::int64_t atMs) { wakeups->dueAt(atMs); };
        if (database->isPostgres()) {
            listener = std::make_unique<db::ChangeListener>(
                pool.target().location,
                [this](std::string payload) {
                    server.post([this, payload = std::move(payload)] { deliver(payload, targets); });
                },
                [this] {
                    // Whatever was announced while it was away never arrives: look again.
                    server.post([this] {
                        app.streams().wakeAll();
                        wakeups->runSoon();
                    });
                });
        }
    }

    ~Parts()
    {
        transfers.stop();
        if (delivery) {
            delivery->stop();
        }
    }
    Parts(const Parts &) = delete;
    Parts &operator=(const Parts &) = delete;

    std::unique_ptr<ChangeSignal> makeSignal()
    {
        if (database->isPostgres()) {
            return std::make_unique<DatabaseSignal>();
        }
        return std::make_unique<LoopSignal>(
            [this](std::function<void()> task) { server.post(std::move(task)); }, targets);
    }

    // One reminder pass, wherever it runs; a failure is logged and tried again shortly.
    reminders::RunOutcome runPass()
    {
        try {
            reminders::RunOutcome outcome;
            withJobEnv([&](Env &jobEnv) { outcome = reminders::runDue(jobEnv); });
            if (outcome.made > 0) {
                std::cerr << "corvane-service: " << outcome.made << " reminder notification(s) made" << std::endl;
            }
            return outcome;
        } catch (const std::exception &error) {
            // A database that is away for a moment.
            std::cerr << "corvane-service: reminder run failed: " << error.what() << std::endl;
            reminders::RunOutcome retry;
            retry.nextDueMs = env.clock.nowMs() + kFailedPassRetryMs;
            return retry;
        }
    }

    // On the loop where the jobs share its connection, else on the jobs' thread.
    void startPass(ReminderWakeups::Done done)
    {
        if (!jobParts) {
            done(runPass());
            return;
        }
        auto outcome = std::make_shared<reminders::RunOutcome>();
        if (!jobs.submit([this, outcome] { *outcome = runPass(); }, [outcome, done] { done(*outcome); })) {
            reminders::RunOutcome busy;
            busy.turnTaken = true; // the job thread is behind: come back shortly
            done(busy);
        }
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
    : ServiceInstance(std::make_unique<Parts>(options, clock, &mailer, nullptr))
{ }

ServiceInstance::ServiceInstance(const InstanceOptions &options, const Clock &clock, MailTransport &transport)
    : ServiceInstance(std::make_unique<Parts>(options, clock, nullptr, &transport))
{ }

ServiceInstance::ServiceInstance(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{
    m_parts->server.every(kReminderSafetyPeriod, [this] { m_parts->wakeups->runSoon(); });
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
    const auto outcome = m_parts->runPass();
    m_parts->server.post([this, outcome] { m_parts->wakeups->ran(outcome); });
}

void ServiceInstance::runMaintenance()
{
    try {
        m_parts->withJobEnv([](Env &env) {
            sessions::purgeExpired(env);
            if (const auto purged = guests::purgeUnused(env); purged > 0) {
                std::cerr << "corvane-service: " << purged << " unused guest account(s) removed" << std::endl;
            }
            events::prune(env);
            http::idempotency::purgeExpired(env);
            signinthrottle::purgeExpired(env);
            env.limiter.purgeExpired(env.clock.nowMs());
        });
    } catch (const std::exception &error) {
        std::cerr << "corvane-service: maintenance failed: " << error.what() << std::endl;
    }
}

} // namespace corvane::app
