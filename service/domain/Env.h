#pragma once

#include <filesystem>
#include <string>

namespace corvane {

namespace db {
class Database;
}
namespace wechat {
class WechatProvider;
}
class Clock;
class Mailer;
class RateLimiter;
class WorkerPool;

// What every domain operation may use; built once by the application and shared.
struct Env {
    db::Database &db;
    const Clock &clock;
    Mailer &mailer;
    RateLimiter &limiter;
    // Password hashing and other CPU-heavy steps, off the event loop.
    WorkerPool &workers;
    std::filesystem::path uploadsDir;
    wechat::WechatProvider &wechat;
    // Where clients reach this service, without a trailing "/": the configured public URL,
    // else the listening address once it is known.
    std::string publicUrl;
};

} // namespace corvane
