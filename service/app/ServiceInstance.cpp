#include "app/ServiceInstance.h"

#include <future>
#include <iostream>
#include <mutex>
#include <thread>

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
// waiting on another instance's lock must not hold up requests. On SQLite they run on lane 0
// with its connection: there is one writer at a time anyway.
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

// What one lane has to itself: its connection, the environment pointing at it, its own model
// client (reporting to this lane) and its App (router, answer cache, streams). Touched on the
// lane's thread only.
struct LaneParts {
    // What every lane's environment shares.
    struct Shared {
        const Clock &clock;
        Mailer &mailer;
        WorkerPool &workers;
        WorkerPool &outbound;
        std::filesystem::path uploadsDir;
        wechat::WechatProvider &wechat;
        std::string publicUrl;
        const SecretBox &secrets;
    };

    db::Pool::Lease database;
    RateLimiter limiter {*database};
    // On SQLite each lane announces its own writes once they are done; on PostgreSQL all share
    // the database's NOTIFY.
    std::unique_ptr<ChangeSignal> ownSignal;
    OpenAiChatClient models;
    Env env;
    http::App app;

    LaneParts(db::Pool::Lease lease, std::unique_ptr<ChangeSignal> laneSignal, ChangeSignal &shared,
        OpenAiChatClient laneModels, const Shared &base, const http::AppConfig &config)
        : database(std::move(lease))
        , ownSignal(std::move(laneSignal))
        , models(std::move(laneModels))
        , env {*database, base.clock, base.mailer, limiter, base.workers, base.outbound, base.uploadsDir, base.wechat,
              base.publicUrl, base.secrets, ownSignal ? *ownSignal : shared, models}
        , app(env, config)
    { }
};

std::size_t laneCount(const InstanceOptions &options)
{
    const auto target = db::DatabaseTarget::parse(options.database);
    if (target.kind == db::EngineKind::Sqlite && target.location == ":memory:") {
        return 1;
    }
    if (options.threads > 0) {
        return options.threads;
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

// One per lane, and on PostgreSQL one for the periodic jobs; more when asked for.
std::size_t poolSize(const InstanceOptions &options, std::size_t lanes)
{
    // Where instances share the data the jobs have a connection of their own (see JobParts).
    const bool shared = db::capabilitiesOf(db::DatabaseTarget::parse(options.database).kind).sharedByInstances;
    return std::max(options.databasePool, lanes + (shared ? 1 : 0));
}

std::vector<db::Pool::Lease> leaseEach(db::Pool &pool, std::size_t count)
{
    std::vector<db::Pool::Lease> leases;
    leases.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        leases.push_back(pool.acquire());
    }
    return leases;
}

struct ServiceInstance::Parts {
    std::size_t laneCount;
    db::Pool pool;
    // One per lane, lane 0's first; handed to the lanes once migrated.
    std::vector<db::Pool::Lease> connections;
    db::Database &database; // lane 0's
    std::unique_ptr<wechat::WechatProvider> wechat;
    SecretBox secrets;
    // With a transport; started below, once the server exists, and stopped before it goes.
    std::unique_ptr<MailDelivery> delivery;
    // Filled in below, once what they reach exists.
    ChangeTargets targets;
    DatabaseSignal databaseSignal;
    // Outbound HTTP on a thread of its own. Its thread is stopped first thing when the instance
    // goes (it posts to the server), but it goes after the server: the streams the server closes
    // still hold calls, whose handles curl must clean up.
    HttpTransfers transfers;
    // Holds the limit of model calls at once that every lane's client shares.
    OpenAiChatClient models;
    // Before the server, which closes their streams as it goes.
    std::vector<std::unique_ptr<LaneParts>> lanes;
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
        : laneCount(app::laneCount(options))
        , pool(db::DatabaseTarget::parse(options.database), poolSize(options, laneCount))
        , connections(leaseEach(pool, laneCount))
        , database(*connections.front())
        , wechat(makeWechatProvider(options))
        , secrets(options.secretKey.empty() ? SecretBox::ephemeral() : SecretBox(options.secretKey))
        , delivery(transport == nullptr
                  ? nullptr
                  : std::make_unique<MailDelivery>(database, clock, secrets, *transport, options.mailQueue))
        , models(
              transfers, [this](std::function<void()> done) { server.post(std::move(done)); }, options.models)
        , server(handlers(), &http::App::bodyLimit)
        , workers(options.passwordWorkers == 0 ? WorkerPool::defaultThreads() : options.passwordWorkers,
              options.passwordQueue, [this](WorkerPool::Task done) { server.post(std::move(done)); })
        , outbound(kOutboundThreads, kOutboundQueue, [this](WorkerPool::Task done) { server.post(std::move(done)); })
        , jobs(1, 2, [this](WorkerPool::Task done) { server.post(std::move(done)); })
    {
        db::migrate(database);
        // Other instances may share the data: their writes come through the database's notices.
        const bool shared = database.capabilities().sharedByInstances;
        http::AppConfig laneConfig = options.http;
        // The byte budget is over all lanes; each keeps its share.
        laneConfig.answerCacheBytes = options.http.answerCacheBytes / laneCount;
        // Another lane (or instance) may write an account: kept answers are checked against the
        // account's version in the database.
        laneConfig.sharedWriters = shared || laneCount > 1;
        // The bounds on open event streams hold over all lanes together.
        laneConfig.streamQuota = std::make_shared<http::StreamQuota>(options.http.events);
        const LaneParts::Shared base {clock, direct != nullptr ? *direct : *delivery, workers, outbound,
            options.uploadsDir, *wechat, options.publicUrl, secrets};
        for (std::size_t index = 0; index < laneCount; ++index) {
            auto toLane = [this, index](std::function<void()> task) { server.post(index, std::move(task)); };
            std::unique_ptr<ChangeSignal> laneSignal;
            if (!shared) {
                laneSignal = std::make_unique<LoopSignal>(toLane, targets);
            }
            lanes.push_back(std::make_unique<LaneParts>(std::move(connections[index]), std::move(laneSignal),
                databaseSignal, OpenAiChatClient(models, toLane), base, laneConfig));
            auto &app = lanes.back()->app;
            app.setPost(toLane);
            app.setTimer([this, index](std::chrono::milliseconds delay, std::function<void()> task) {
                server.after(index, delay, std::move(task));
            });
            const auto sweep = server.addAlarm(index, [&app] { app.streams().sweep(); });
            app.streams().setAlarm([this, sweep](std::chrono::milliseconds delay) { server.setAlarm(sweep, delay); });
        }
        if (shared) {
            jobParts = std::make_unique<JobParts>(pool, env());
        }
        if (delivery) {
            delivery->start(server);
        }
        wakeups = std::make_unique<ReminderWakeups>(
            server, clock, [this](ReminderWakeups::Done done) { startPass(std::move(done)); }, options.timedReminders);
        // Both run after the change committed, on whichever lane heard of it.
        targets.accountChanged = [this](const std::string &userId) {
            onEachLane([userId](LaneParts &lane) { lane.app.streams().wake(userId); });
        };
        targets.reminderDueAt = [this](std::int64_t atMs) { onLaneZero([this, atMs] { wakeups->dueAt(atMs); }); };
        if (shared) {
            listener = std::make_unique<db::ChangeListener>(
                pool.target().location,
                [this](std::string payload) {
                    server.post([this, payload = std::move(payload)] { deliver(payload, targets); });
                },
                [this] {
                    // Whatever was announced while it was away never arrives: look again.
                    onEachLane([](LaneParts &lane) { lane.app.streams().wakeAll(); });
                    server.post([this] { wakeups->runSoon(); });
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

    std::vector<http::Server::Handler> handlers()
    {
        std::vector<http::Server::Handler> out;
        for (std::size_t index = 0; index < laneCount; ++index) {
            out.emplace_back([this, index](http::HttpRequest &request) { return lanes[index]->app.handle(request); });
        }
        return out;
    }

    Env &env() { return lanes.front()->env; }

    // `task` on every lane's own thread: at once for the calling lane, posted to the others.
    void onEachLane(const std::function<void(LaneParts &)> &task)
    {
        const auto here = server.currentLane();
        for (std::size_t index = 0; index < lanes.size(); ++index) {
            if (here && *here == index) {
                task(*lanes[index]);
            } else {
                server.post(index, [this, index, task] { task(*lanes[index]); });
            }
        }
    }

    void onLaneZero(std::function<void()> task)
    {
        if (server.currentLane() == std::optional<std::size_t>(0)) {
            task();
        } else {
            server.post(std::move(task));
        }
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
            retry.nextDueMs = env().clock.nowMs() + kFailedPassRetryMs;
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
            job(env());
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
    if (!error && m_parts->env().publicUrl.empty()) {
        // Only now is a port 0 known.
        const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        const std::string url = "http://" + shownHost + ":" + std::to_string(m_parts->server.port());
        for (auto &lane : m_parts->lanes) {
            lane->env.publicUrl = url;
        }
        if (m_parts->jobParts) {
            m_parts->jobParts->env.publicUrl = url;
        }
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

std::size_t ServiceInstance::lanes() const
{
    return m_parts->lanes.size();
}

std::size_t ServiceInstance::databaseConnections() const
{
    return m_parts->pool.size();
}

std::size_t ServiceInstance::passwordJobsTaken() const
{
    return m_parts->workers.accepted();
}

void ServiceInstance::runOnLoop(const std::function<void(Env &)> &job)
{
    runOnLane(0, job);
}

void ServiceInstance::runOnLane(std::size_t lane, const std::function<void(Env &)> &job)
{
    std::promise<void> done;
    m_parts->server.post(lane, [&] {
        try {
            job(m_parts->lanes.at(lane)->env);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

const http::App &ServiceInstance::app(std::size_t lane) const
{
    return m_parts->lanes.at(lane)->app;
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
