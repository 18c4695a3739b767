#include "app/ServiceInstance.h"

#include <future>
#include <iostream>

#include "db/Database.h"
#include "db/Migrations.h"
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

struct ServiceInstance::Parts {
    db::Database database;
    RateLimiter limiter {database};
    std::unique_ptr<wechat::WechatProvider> wechat;
    SecretBox secrets;
    Env env;
    http::App app;
    http::Server server;
    // After the server, so it is joined before the server it posts finished work to goes.
    WorkerPool workers;
    WorkerPool outbound;

    Parts(const InstanceOptions &options, const Clock &clock, Mailer &mailer)
        : database(options.databasePath)
        , wechat(makeWechatProvider(options.wechat))
        , secrets(options.secretKey.empty() ? SecretBox::ephemeral() : SecretBox(options.secretKey))
        , env {database, clock, mailer, limiter, workers, outbound, options.uploadsDir, *wechat, options.publicUrl,
              secrets}
        , app(env, options.http)
        , server([this](http::HttpRequest &request) { return app.handle(request); }, &http::App::bodyLimit)
        , workers(options.passwordWorkers == 0 ? WorkerPool::defaultThreads() : options.passwordWorkers,
              options.passwordQueue, [this](WorkerPool::Task done) { server.post(std::move(done)); })
        , outbound(kOutboundThreads, kOutboundQueue, [this](WorkerPool::Task done) { server.post(std::move(done)); })
    {
        db::migrate(database);
        app.setTimer([this](std::chrono::milliseconds delay, std::function<void()> task) {
            server.after(delay, std::move(task));
        });
    }
};

ServiceInstance::ServiceInstance(const InstanceOptions &options, const Clock &clock, Mailer &mailer)
    : m_parts(std::make_unique<Parts>(options, clock, mailer))
{
    m_parts->server.every(kReminderPeriod, [this] { runReminders(); });
    m_parts->server.every(kMaintenancePeriod, [this] { runMaintenance(); });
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
    const int made = reminders::runDue(m_parts->env);
    if (made > 0) {
        std::cerr << "corvane-service: " << made << " reminder notification(s) made" << std::endl;
    }
}

void ServiceInstance::runMaintenance()
{
    sessions::purgeExpired(m_parts->env);
    http::idempotency::purgeExpired(m_parts->env);
    signinthrottle::purgeExpired(m_parts->env);
    m_parts->limiter.purgeExpired(m_parts->env.clock.nowMs());
}

} // namespace corvane::app
