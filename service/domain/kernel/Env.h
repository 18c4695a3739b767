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
namespace assistant {
class ChatCompletions;
}
class ChangeSignal;
class Clock;
class Mailer;
class RateLimiter;
class SecretBox;
class WorkerPool;

// What every domain operation may use; built by the application once per lane (each lane's points
// at that lane's connection), the rest shared.
struct Env {
    db::Database &db;
    const Clock &clock;
    Mailer &mailer;
    RateLimiter &limiter;
    // Password hashing and other CPU-heavy steps, off the event loop.
    WorkerPool &workers;
    // Calls to outside services that block a thread while they wait (WeChat's code exchange): a
    // pool of their own, so they never hold up a password check.
    WorkerPool &outbound;
    std::filesystem::path uploadsDir;
    wechat::WechatProvider &wechat;
    // Where clients reach this service, without a trailing "/": the configured public URL,
    // else the listening address once it is known.
    std::string publicUrl;
    // Seals secrets kept for later use (model providers' API keys) under the service's key.
    const SecretBox &secrets;
    // Committed changes reach the event streams and the reminder scheduler through it.
    ChangeSignal &signal;
    // The language models the assistant calls; a call waiting on its model holds no thread.
    assistant::ChatCompletions &models;
};

} // namespace corvane
