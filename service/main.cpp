#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/AdminCommand.h"
#include "app/Config.h"
#include "app/MigrateCommand.h"
#include "app/OutboxMailer.h"
#include "app/ServiceInstance.h"
#include "app/SmtpTransport.h"
#include "domain/accounts/AvatarImage.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/SecretBox.h"

namespace {

std::optional<std::string> getEnv(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The most descriptors a process may have open on this system (Linux: fs.nr_open).
rlim_t systemDescriptorCeiling()
{
    std::ifstream in("/proc/sys/fs/nr_open");
    rlim_t ceiling = 0;
    return in >> ceiling && ceiling > 0 ? ceiling : 1024 * 1024;
}

// Every connection holds a descriptor, slow or idle ones and event streams included: the soft
// limit (1024 under a default systemd unit) would refuse connections, /health too, long before
// the hard limit the operator set (LimitNOFILE, ulimit -Hn). Up to the hard limit it goes.
void raiseOpenFileLimit(std::size_t wanted)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t hard = limit.rlim_max == RLIM_INFINITY ? systemDescriptorCeiling() : limit.rlim_max;
    if (limit.rlim_cur < hard) {
        rlimit raised {hard, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    std::cerr << "corvane-service: up to " << limit.rlim_cur << " open files" << std::endl;
    if (limit.rlim_cur < wanted) {
        std::cerr << "corvane-service: fewer than " << wanted
                  << " connections and event streams will fit (raise LimitNOFILE / ulimit -Hn)" << std::endl;
    }
}

} // namespace

int main(int argc, char **argv)
{
    using namespace corvane;
    if (argc > 1 && std::string_view(argv[1]) == "admin") {
        return app::runAdminCommand(std::vector<std::string>(argv + 2, argv + argc), getEnv, std::cout, std::cerr);
    }
    if (argc > 1 && std::string_view(argv[1]) == "migrate") {
        if (!crypto::initialise()) {
            std::cerr << "corvane-service: cannot initialise libsodium" << std::endl;
            return 1;
        }
        return app::runMigrateCommand(std::vector<std::string>(argv + 2, argv + argc), getEnv, std::cout, std::cerr);
    }
    const auto parsed = app::parseConfig(std::vector<std::string>(argv + 1, argv + argc), getEnv);
    if (parsed.showHelp) {
        std::cout << app::helpText();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "corvane-service: " << parsed.error << "\n\n" << app::helpText();
        return 2;
    }
    const app::Config &config = parsed.config;
    // Large answers (a 500-task list is a few hundred KiB) would otherwise be mapped and
    // unmapped per request, paying page faults each time; keep freed memory for reuse.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Streams, plus room for requests, the database and files.
    raiseOpenFileLimit(config.eventStreamsMax + 1024);
    if (!crypto::initialise() || !avatar::initialiseImaging(argv[0])) {
        std::cerr << "corvane-service: cannot initialise libsodium or libvips" << std::endl;
        return 1;
    }
    try {
        if (std::filesystem::create_directories(config.dataDir)) {
            // Account data (addresses, password hashes) is for this user only.
            std::filesystem::permissions(config.dataDir, std::filesystem::perms::owner_all);
        }
        // The default key file is made on first start; a named one must already hold a key.
        const bool defaultKey = config.secretKeyFile.empty();
        const auto key = loadKeyFile(defaultKey ? config.dataDir / "secret.key" : config.secretKeyFile, defaultKey);
        if (!key.key) {
            std::cerr << "corvane-service: " << key.error << std::endl;
            return 1;
        }
        SystemClock clock;
        app::InstanceOptions options;
        options.database = config.database.empty() ? (config.dataDir / "corvane.db").string() : config.database;
        options.databasePool = config.databasePool;
        options.uploadsDir = config.dataDir / "uploads";
        options.http = http::AppConfig {config.corsOrigins, config.accessLog, config.answerCacheMb * 1024 * 1024};
        options.http.trustedProxies = config.trustedProxies;
        options.http.events.perAccount = config.eventStreamsPerAccount;
        options.http.events.total = config.eventStreamsMax;
        options.publicUrl = config.publicUrl;
        options.wechat = config.wechat;
        options.devWechat = config.insecureDevWechat;
        options.passwordWorkers = config.passwordWorkers;
        options.threads = config.threads;
        options.secretKey = *key.key;
        options.mailQueue.from = config.mailFrom;
        // Without SMTP each message is a file in the outbox; with it, a row of the mail queue.
        std::unique_ptr<app::OutboxMailer> outbox;
        std::unique_ptr<app::SmtpTransport> smtp;
        std::unique_ptr<app::ServiceInstance> instance;
        if (config.smtpUrl.empty()) {
            outbox = std::make_unique<app::OutboxMailer>(config.outboxDir, clock, config.mailFrom);
            instance = std::make_unique<app::ServiceInstance>(options, clock, *outbox);
        } else {
            smtp = std::make_unique<app::SmtpTransport>(
                app::SmtpSettings {config.smtpUrl, config.smtpUser, config.smtpPassword});
            instance = std::make_unique<app::ServiceInstance>(options, clock, *smtp);
        }
        app::ServiceInstance &service = *instance;
        if (auto error = service.listen(config.host, config.port)) {
            std::cerr << "corvane-service: " << *error << std::endl;
            return 1;
        }
        service.stopOnSignals();
        std::cerr << "corvane-service: data in " << config.databaseForDisplay()
                  << (config.smtpUrl.empty() ? ", mail to the outbox " + config.outboxDir.string() : ", mail by SMTP")
                  << (config.publicUrl.empty() ? "" : ", public URL " + config.publicUrl) << std::endl;
        std::cerr << "corvane-service: " << service.lanes() << " request thread(s), " << service.databaseConnections()
                  << " database connection(s)" << std::endl;
        if (config.insecureDevWechat) {
            std::cerr << "corvane-service: WeChat sign-in uses the development stand-in (--insecure-dev-wechat): "
                         "its page signs anyone in as a new user"
                      << std::endl;
        } else if (config.wechat.appId.empty()) {
            std::cerr << "corvane-service: WeChat sign-in is off (no --wechat-app-id)" << std::endl;
        }
        const std::string host = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
        std::cout << "corvane-service listening on " << host << ':' << service.port() << std::endl;
        service.run();
        std::cerr << "corvane-service: stopped" << std::endl;
    } catch (const std::exception &error) {
        std::cerr << "corvane-service: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
