#include "app/Config.h"

#include <fstream>
#include <sstream>

#include "app/MailComposer.h"
#include "db/Database.h"
#include "domain/kernel/WebUrl.h"
#include "http/ClientAddress.h"

namespace corvane::app {

namespace {

struct Option {
    const char *flag;
    const char *env;
    const char *help;
    bool isSwitch = false; // no value; in the environment, "0" or empty is off
};

// --smtp-password and --wechat-app-secret do not exist on purpose: command lines are visible
// to every local user.
const std::vector<Option> kOptions = {
    {"--listen", "CORVANE_SERVICE_LISTEN", "HOST:PORT to listen on (default 127.0.0.1:8787; port 0 picks a free port)"},
    {"--data-dir", "CORVANE_SERVICE_DATA_DIR",
        "directory for the database, uploads and outbox (default $XDG_DATA_HOME/corvane-service)"},
    {"--public-url", "CORVANE_SERVICE_PUBLIC_URL",
        "base URL under which clients reach this service; WeChat sign-in returns only to it (default "
        "http://HOST:PORT of --listen)"},
    {"--mail-outbox", "CORVANE_SERVICE_MAIL_OUTBOX",
        "folder for outgoing mail when SMTP is not set (default <data-dir>/outbox)"},
    {"--smtp-url", "CORVANE_SERVICE_SMTP_URL", "deliver mail by SMTP, e.g. smtps://mail.example.com:465"},
    {"--smtp-user", "CORVANE_SERVICE_SMTP_USER", "SMTP user name"},
    {"--smtp-password-file", "CORVANE_SERVICE_SMTP_PASSWORD_FILE",
        "file holding the SMTP password (or set CORVANE_SERVICE_SMTP_PASSWORD)"},
    {"--mail-from", "CORVANE_SERVICE_MAIL_FROM",
        "sender of outgoing mail, an address or \"Name <address>\" (default no-reply@localhost)"},
    {"--cors-origin", "CORVANE_SERVICE_CORS_ORIGINS",
        "origin allowed to call from a browser; repeat the flag, or comma-separate in the variable (default none)"},
    {"--trusted-proxy", "CORVANE_SERVICE_TRUSTED_PROXIES",
        "address of a reverse proxy in front of this service whose X-Forwarded-For names the client; repeat the "
        "flag, or comma-separate in the variable (default none: the peer is the client)"},
    {"--wechat-app-id", "CORVANE_SERVICE_WECHAT_APP_ID",
        "AppID for WeChat website login; without it (and without --insecure-dev-wechat) WeChat sign-in is off"},
    {"--wechat-app-secret-file", "CORVANE_SERVICE_WECHAT_APP_SECRET_FILE",
        "file holding the WeChat AppSecret (or set CORVANE_SERVICE_WECHAT_APP_SECRET)"},
    {"--wechat-api-base", "CORVANE_SERVICE_WECHAT_API_BASE",
        "WeChat API base URL (default https://api.weixin.qq.com; plain http only for a loopback address)"},
    {"--answer-cache-mb", "CORVANE_SERVICE_ANSWER_CACHE_MB",
        "memory for kept task-list answers over all users, in MiB; 0 keeps none (default 64)"},
    {"--password-workers", "CORVANE_SERVICE_PASSWORD_WORKERS",
        "threads that hash and check passwords, off the request thread (default half the cores)"},
    {"--event-streams-per-account", "CORVANE_SERVICE_EVENT_STREAMS_PER_ACCOUNT",
        "live event streams (GET /api/v1/events) one account may hold open on this instance; more are answered 429 "
        "(default 10)"},
    {"--event-streams-max", "CORVANE_SERVICE_EVENT_STREAMS_MAX",
        "live event streams this instance holds open in all; more are answered 503 (default 10000; each takes a "
        "file descriptor)"},
    {"--secret-key-file", "CORVANE_SERVICE_SECRET_KEY_FILE",
        "file holding the key that seals the model providers' API keys (64 hex characters; default "
        "<data-dir>/secret.key, created on first start)"},
    {"--database", "CORVANE_DATABASE_URL",
        "where the data lives: a SQLite file (a path or sqlite:PATH) or postgresql://USER@HOST/DB; put a password "
        "in ~/.pgpass or the environment rather than on the command line (default <data-dir>/corvane.db)"},
    {"--database-pool", "CORVANE_DATABASE_POOL",
        "at least this many PostgreSQL connections: the instance opens one per thread (--threads) and one for "
        "background jobs, or this many if more (default 2)"},
    {"--threads", "CORVANE_SERVICE_THREADS",
        "threads that handle requests, each with its own database connection (default: one per core; a "
        ":memory: database takes one)"},
    {"--insecure-dev-wechat", "CORVANE_SERVICE_INSECURE_DEV_WECHAT",
        "for development only: without a WeChat AppID, the service's own page stands in for WeChat and signs "
        "anyone in as a new user; refused unless the service listens and is reached on a loopback address",
        true},
    {"--insecure-dev-wechat-anywhere", "CORVANE_SERVICE_INSECURE_DEV_WECHAT_ANYWHERE",
        "the development stand-in for WeChat also on an address other machines reach (a test machine); implies "
        "--insecure-dev-wechat",
        true},
    {"--quiet", "CORVANE_SERVICE_QUIET", "no access log on standard error", true},
};

// The first line of a secret file, without trailing blanks; false when there is none.
bool readSecretFile(const std::string &path, std::string &secret)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, secret)) {
        return false;
    }
    secret.erase(secret.find_last_not_of(" \t\r") + 1);
    return !secret.empty();
}

// Settings that are fine one by one but not together; an error text, or "".
std::string checkCombination(Config &config)
{
    if (!config.publicUrl.empty()) {
        while (config.publicUrl.ends_with('/')) {
            config.publicUrl.pop_back();
        }
        if (!weburl::originOf(config.publicUrl)) {
            return "--public-url must be an http(s) URL";
        }
    }
    // Checked now rather than found out at the first sign-in code, when the server refuses it.
    if (!senderAddress(config.mailFrom)) {
        return "--mail-from must be one mailbox, as no-reply@example.org or \"Zorvik <no-reply@example.org>\" (not \""
            + config.mailFrom + "\")";
    }
    if (!config.smtpUrl.empty() && !config.smtpUrl.starts_with("smtp://") && !config.smtpUrl.starts_with("smtps://")) {
        return "--smtp-url must be an smtp:// or smtps:// URL";
    }
    const auto apiBase = weburl::originOf(config.wechat.apiBase);
    if (!apiBase || (apiBase->scheme != "https" && !apiBase->loopback)) {
        return "--wechat-api-base must be an https URL (plain http only for a loopback address)";
    }
    if (!config.wechat.appId.empty() && config.wechat.appSecret.empty()) {
        return "--wechat-app-id needs the AppSecret: set CORVANE_SERVICE_WECHAT_APP_SECRET or --wechat-app-secret-file";
    }
    if (config.wechat.appId.empty() && !config.wechat.appSecret.empty()) {
        return "a WeChat AppSecret is set without --wechat-app-id";
    }
    if (config.insecureDevWechat && !config.wechat.appId.empty()) {
        return "--insecure-dev-wechat stands in for WeChat only without --wechat-app-id";
    }
    if (config.insecureDevWechat && !config.insecureDevWechatAnywhere) {
        // Whoever reaches the stand-in's page gets an account: only this machine may.
        const std::string host = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
        for (const std::string &address : {"http://" + host + "/", config.publicUrl}) {
            const auto origin = weburl::originOf(address);
            if (!address.empty() && (!origin || !origin->loopback)) {
                return "--insecure-dev-wechat signs in anyone who reaches this service; refused on " + address
                    + ", which is not a loopback address (--insecure-dev-wechat-anywhere allows it)";
            }
        }
    }
    return "";
}

std::filesystem::path defaultDataDir(const GetEnv &getEnv)
{
    if (auto xdg = getEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        return std::filesystem::path(*xdg) / "corvane-service";
    }
    if (auto home = getEnv("HOME"); home && !home->empty()) {
        return std::filesystem::path(*home) / ".local" / "share" / "corvane-service";
    }
    return std::filesystem::current_path() / "corvane-service-data";
}

std::vector<std::string> splitCommas(const std::string &text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

bool switchedOn(const std::string &value)
{
    return !value.empty() && value != "0";
}

// Applies one setting; an error text when its value is unusable.
std::string apply(Config &config, const std::string &flag, const std::string &value, bool fromEnv)
{
    if (flag == "--listen") {
        return parseListen(value, config.host, config.port) ? "" : "invalid --listen value: " + value;
    }
    if (flag == "--data-dir") {
        config.dataDir = value;
    } else if (flag == "--public-url") {
        config.publicUrl = value;
    } else if (flag == "--mail-outbox") {
        config.outboxDir = value;
    } else if (flag == "--smtp-url") {
        config.smtpUrl = value;
    } else if (flag == "--smtp-user") {
        config.smtpUser = value;
    } else if (flag == "--smtp-password-file") {
        std::ifstream in(value);
        if (!in || !std::getline(in, config.smtpPassword)) {
            return "cannot read the SMTP password file " + value;
        }
    } else if (flag == "--mail-from") {
        config.mailFrom = value;
    } else if (flag == "--wechat-app-id") {
        config.wechat.appId = value;
    } else if (flag == "--wechat-app-secret-file") {
        if (!readSecretFile(value, config.wechat.appSecret)) {
            return "cannot read the WeChat AppSecret file " + value;
        }
    } else if (flag == "--secret-key-file") {
        config.secretKeyFile = value;
    } else if (flag == "--wechat-api-base") {
        config.wechat.apiBase = value;
    } else if (flag == "--cors-origin") {
        for (auto &origin : fromEnv ? splitCommas(value) : std::vector<std::string> {value}) {
            config.corsOrigins.push_back(origin);
        }
    } else if (flag == "--trusted-proxy") {
        for (const auto &proxy : fromEnv ? splitCommas(value) : std::vector<std::string> {value}) {
            const auto address = http::normaliseAddress(proxy);
            if (!address) {
                return "invalid --trusted-proxy value (an IP address): " + proxy;
            }
            config.trustedProxies.push_back(*address);
        }
    } else if (flag == "--database") {
        if (value.empty()) {
            return "--database needs a value";
        }
        config.database = value;
    } else if (flag == "--answer-cache-mb" || flag == "--password-workers" || flag == "--database-pool"
        || flag == "--event-streams-per-account" || flag == "--event-streams-max" || flag == "--threads") {
        const bool digits
            = !value.empty() && value.size() <= 6 && value.find_first_not_of("0123456789") == std::string::npos;
        const std::size_t number = digits ? std::stoul(value) : 0;
        if (flag == "--answer-cache-mb" && digits && number <= 65536) {
            config.answerCacheMb = number;
        } else if (flag == "--password-workers" && digits && number >= 1 && number <= 64) {
            config.passwordWorkers = number;
        } else if (flag == "--database-pool" && digits && number >= 2 && number <= 256) {
            config.databasePool = number;
        } else if (flag == "--event-streams-per-account" && digits && number >= 1 && number <= 100000) {
            config.eventStreamsPerAccount = number;
        } else if (flag == "--threads" && digits && number >= 1 && number <= 256) {
            config.threads = number;
        } else if (flag == "--event-streams-max" && digits && number >= 1) {
            config.eventStreamsMax = number;
        } else {
            return "invalid " + flag + " value: " + value;
        }
    } else if (flag == "--insecure-dev-wechat") {
        config.insecureDevWechat = config.insecureDevWechat || switchedOn(value);
    } else if (flag == "--insecure-dev-wechat-anywhere") {
        config.insecureDevWechatAnywhere = switchedOn(value);
        config.insecureDevWechat = config.insecureDevWechat || config.insecureDevWechatAnywhere;
    } else if (flag == "--quiet") {
        config.accessLog = !switchedOn(value);
    }
    return "";
}

} // namespace

std::string Config::databaseForDisplay() const
{
    if (database.empty()) {
        return (dataDir / "corvane.db").string();
    }
    // postgresql://user:secret@host/db?password=… → postgresql://user:***@host/db?password=***
    std::string shown = database;
    const auto scheme = shown.find("://");
    const auto at = shown.find('@');
    if (scheme != std::string::npos && at != std::string::npos) {
        const auto colon = shown.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at) {
            shown = shown.substr(0, colon + 1) + "***" + shown.substr(at);
        }
    }
    for (auto found = shown.find("password="); found != std::string::npos; found = shown.find("password=", found + 1)) {
        const auto end = shown.find('&', found);
        shown.replace(found + 9, (end == std::string::npos ? shown.size() : end) - found - 9, "***");
    }
    return shown;
}

std::filesystem::path Config::sqlitePath() const
{
    if (database.empty()) {
        return dataDir / "corvane.db";
    }
    const auto target = db::DatabaseTarget::parse(database);
    return target.kind == db::EngineKind::Sqlite ? std::filesystem::path(target.location) : std::filesystem::path();
}

bool parseListen(const std::string &text, std::string &host, std::uint16_t &port)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon - 1 > 5) {
        return false;
    }
    std::string hostPart = text.substr(0, colon);
    if (hostPart.front() == '[' && hostPart.back() == ']') {
        hostPart = hostPart.substr(1, hostPart.size() - 2);
    }
    const std::string portPart = text.substr(colon + 1);
    if (hostPart.empty() || portPart.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long value = std::stoul(portPart);
    if (value > 65535) {
        return false;
    }
    host = hostPart == "localhost" ? "127.0.0.1" : hostPart;
    port = static_cast<std::uint16_t>(value);
    return true;
}

std::string helpText()
{
    std::ostringstream out;
    out << "Usage: corvane-service [options]\n\nThe Corvane task service.\n\nOptions (environment fallback in "
           "brackets):\n";
    for (const auto &option : kOptions) {
        out << "  " << option.flag << (option.isSwitch ? "" : " VALUE") << "\n      " << option.help << " ["
            << option.env << "]\n";
    }
    out << "  --help\n      show this text\n";
    out << "\nOther commands:\n  corvane-service admin grant|revoke EMAIL [--data-dir DIR | --database URL]\n"
           "  corvane-service migrate --from sqlite:PATH --to postgresql://... [--uploads DIR]\n";
    return out.str();
}

ParsedConfig parseConfig(const std::vector<std::string> &args, const GetEnv &getEnv)
{
    ParsedConfig parsed;
    Config &config = parsed.config;
    for (const auto &option : kOptions) {
        if (auto value = getEnv(option.env)) {
            if (auto error = apply(config, option.flag, *value, true); !error.empty()) {
                parsed.error = std::string(option.env) + ": " + error;
                return parsed;
            }
        }
    }
    if (auto password = getEnv("CORVANE_SERVICE_SMTP_PASSWORD")) {
        config.smtpPassword = *password;
    }
    if (auto secret = getEnv("CORVANE_SERVICE_WECHAT_APP_SECRET")) {
        config.wechat.appSecret = *secret;
    }
    bool corsFromFlags = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.showHelp = true;
            return parsed;
        }
        const auto known
            = std::find_if(kOptions.begin(), kOptions.end(), [&](const Option &option) { return arg == option.flag; });
        if (known == kOptions.end()) {
            parsed.error = "unknown option " + arg;
            return parsed;
        }
        if (known->isSwitch) {
            apply(config, arg, "1", false);
            continue;
        }
        if (i + 1 >= args.size()) {
            parsed.error = "missing value for " + arg;
            return parsed;
        }
        if (arg == "--cors-origin" && !corsFromFlags) {
            config.corsOrigins.clear(); // flags replace the environment's list
            corsFromFlags = true;
        }
        if (auto error = apply(config, arg, args[++i], false); !error.empty()) {
            parsed.error = error;
            return parsed;
        }
    }
    parsed.error = checkCombination(config);
    if (config.dataDir.empty()) {
        config.dataDir = defaultDataDir(getEnv);
    }
    if (config.outboxDir.empty()) {
        config.outboxDir = config.dataDir / "outbox";
    }
    return parsed;
}

} // namespace corvane::app
