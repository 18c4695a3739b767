#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/kernel/Env.h"
#include "http/AnswerCache.h"
#include "http/AssistantStreams.h"
#include "http/EventStreams.h"
#include "http/HttpTypes.h"
#include "http/Router.h"

namespace corvane::http {

struct AppConfig {
    // Origins allowed to call from a browser (development servers); none by default.
    std::vector<std::string> corsOrigins;
    bool accessLog = true;
    // Bytes of kept read answers over all users.
    std::size_t answerCacheBytes = 64 * 1024 * 1024;
    // Longest a throttled caller's answer is held back.
    std::chrono::milliseconds maxAnswerDelay {1000};
    // Reverse proxies whose X-Forwarded-For names the client (normalised addresses).
    std::vector<std::string> trustedProxies;
    EventStreamLimits events;
    // A comment goes out on an assistant answer after this much silence from its model.
    std::chrono::milliseconds assistantHeartbeat {15000};
    // The stream counts the lanes of an instance share; empty: this App's own.
    std::shared_ptr<StreamQuota> streamQuota;
    // Other lanes of this instance write the same accounts: kept answers are checked against the
    // account's version in the database, as they are on PostgreSQL.
    bool sharedWriters = false;
};

// Everything between the transport and the domain: routing, authentication, body parsing,
// exactly-once writes, error mapping and the access log, each in one place.
class App {
public:
    App(Env &env, AppConfig config);

    // Runs a task on this App's loop after a delay; the server provides it.
    using Timer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    // Runs a task on this App's loop: where the worker pool's finished steps come back.
    using Post = std::function<void(std::function<void()>)>;

    HttpResponse handle(HttpRequest &request);
    void setTimer(Timer timer);
    void setPost(Post post) { m_post = std::move(post); }
    static std::size_t bodyLimit(std::string_view target);

private:
    HttpResponse dispatch(HttpRequest &request);
    HttpResponse dispatchApi(HttpRequest &request, std::string_view apiPath);
    HttpResponse invoke(const Route &route, RequestContext &context);
    HttpResponse invokeCached(const Route &route, RequestContext &context, const std::string &key);
    bool versioned() const;
    void markChanged(const std::string &userId);
    std::int64_t dataVersion(const std::string &userId);
    HttpResponse invokeSlow(const Route &route, RequestContext &context, std::function<void()> beforeThen,
        std::function<void(const HttpResponse &)> afterThen);
    HttpResponse invokeIdempotent(const Route &route, RequestContext &context, std::string_view key);
    void addCors(std::optional<std::string_view> origin, HttpResponse &response) const;

    Env &m_env;
    AppConfig m_config;
    Router m_router;
    Timer m_timer;
    Post m_post; // empty: the worker pool's own

public:
    const AnswerCache &answerCache() const { return m_answers; }
    EventStreams &streams() { return m_streams; }
    const EventStreams &streams() const { return m_streams; }

private:
    // Answers of routes with a cache key. A user's entries are dropped before any write of
    // that user runs; with other writers (lanes, instances) the account's version tells a kept
    // answer from a current one. Large ones are kept gzipped
    // too, so a client that accepts gzip costs one compression per change, not per request.
    AnswerCache m_answers;
    EventStreams m_streams;
    AssistantStreams m_assistantStreams;
};

} // namespace corvane::http
