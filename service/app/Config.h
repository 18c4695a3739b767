#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/WechatApiProvider.h"

namespace corvane::app {

struct Config {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8787;
    std::filesystem::path dataDir;
    std::string publicUrl; // without a trailing "/"
    std::filesystem::path outboxDir; // defaults to <data dir>/outbox
    std::string smtpUrl; // SMTP delivery when set
    std::string smtpUser;
    std::string smtpPassword; // from the environment or a file, never the command line
    std::string mailFrom = "no-reply@localhost";
    std::vector<std::string> corsOrigins;
    std::vector<std::string> trustedProxies; // normalised addresses
    WechatApiSettings wechat; // without an AppID WeChat sign-in is off, or the development stand-in
    // The stand-in for WeChat that signs anyone in: only when asked for, and only on loopback
    // addresses unless asked for "anywhere" too.
    bool insecureDevWechat = false;
    bool insecureDevWechatAnywhere = false;
    bool accessLog = true;
    std::size_t answerCacheMb = 64; // kept task-list answers over all users
    std::size_t passwordWorkers = 0; // 0: half the cores
    std::size_t threads = 0; // lanes handling requests; 0: one per core
    std::size_t eventStreamsPerAccount = 10; // open live event streams of one account
    std::size_t eventStreamsMax = 10000; // open live event streams of this instance
    std::filesystem::path secretKeyFile; // empty: <data dir>/secret.key, made on first start
    // A SQLite path, "sqlite:PATH" or a "postgresql://" URL; empty: <data dir>/corvane.db.
    std::string database;
    std::size_t databasePool = 2;
    // Where the database is, for messages: the URL without its password.
    std::string databaseForDisplay() const;
    // The SQLite file in use, or empty on PostgreSQL.
    std::filesystem::path sqlitePath() const;
};

struct ParsedConfig {
    Config config;
    bool showHelp = false;
    std::string error; // non-empty when the command line or environment is invalid
};

using GetEnv = std::function<std::optional<std::string>(const char *name)>;

// Flags win over their environment fallbacks (CORVANE_SERVICE_*), which win over defaults.
ParsedConfig parseConfig(const std::vector<std::string> &args, const GetEnv &getEnv);
std::string helpText();
// "127.0.0.1:8787" or "[::1]:0".
bool parseListen(const std::string &text, std::string &host, std::uint16_t &port);

} // namespace corvane::app
