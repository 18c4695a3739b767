#pragma once

#include <filesystem>
#include <string>

namespace corvane {

namespace db {
class Database;
}
class Clock;
class Mailer;
class RateLimiter;

// What every domain operation may use; built once by the application and shared.
struct Env {
    db::Database &db;
    const Clock &clock;
    Mailer &mailer;
    RateLimiter &limiter;
    std::filesystem::path uploadsDir;
};

} // namespace corvane
