/*
 * Takes a parsed HTTP request through to its answer: client address, API routing or static
 * content, authentication, body parsing, the handler, then CORS headers and the access log.
 * Signed-in writes drop the user's kept answers and run inside a transaction, with an optional
 * idempotency key replaying an earlier answer. Cacheable reads go through the answer cache,
 * checked against the account's data version. Slow handlers return a pending response that is
 * completed later, and the finishing steps are attached to that completion.
 */
#include "http/App.h"

#include <chrono>
#include <iostream>

#include <boost/json/serialize.hpp>

#include "db/DbError.h"
#include "db/Transaction.h"
#include "domain/administration/AdminRoles.h"
#include "http/ClientAddress.h"
#include "http/Compression.h"
#include "http/Envelope.h"
#include "http/Idempotency.h"
#include "http/JsonBody.h"
#include "http/Routes.h"
#include "http/StaticContent.h"
#include "http/WorkerPool.h"

namespace corvane::http {

namespace {

constexpr std::string_view kApiPrefix = "/api/v1";
constexpr std::size_t kMaxUploadBody = 6 * 1024 * 1024;

std::optional<std::string> bearerToken(const HttpRequest &request)
{
    const auto value = request.header("authorization");
    constexpr std::string_view kScheme = "Bearer ";
    // The scheme is matched case-sensitively and must be followed by at least one character, so a
    // bare "Bearer " counts as no token.
    if (!value || value->size() <= kScheme.size() || value->substr(0, kScheme.size()) != kScheme) {
        return std::nullopt;
    }
    return std::string(value->substr(kScheme.size()));
}

// For signed-in callers this decides whether a request drops kept answers, runs in a transaction
// and may carry an idempotency key.
bool isWrite(const std::string &method)
{
    return method == "POST" || method == "PATCH" || method == "PUT" || method == "DELETE";
}

// SQL and other internal details stay in the log. A database that cannot be reached is a
// passing state: 503 with Retry-After, so clients and a proxy in front retry.
HttpResponse internalFailure(const std::exception &error, const std::string &where)
{
    const bool unavailable = dynamic_cast<const db::DbUnavailable *>(&error) != nullptr;
    std::cerr << "corvane-service: " << (unavailable ? "database unavailable" : "internal error") << " on " << where
              << ": " << error.what() << std::endl;
    if (unavailable) {
        return failure({ErrorKind::Busy, "服务暂时不可用，请稍后重试", 1});
    }
    return failure({ErrorKind::Internal, "服务器内部错误"});
}
} // namespace

// `config` is moved from, so the later members read m_config. Members are initialised in the order
// the class declares them, so m_config must be declared before those that use it.
App::App(Env &env, AppConfig config)
    : m_env(env)
    , m_config(std::move(config))
    , m_router(routeTable())
    , m_answers(m_config.answerCacheBytes)
    , m_streams(env, m_config.events, m_config.streamQuota)
    , m_assistantStreams(m_config.assistantHeartbeat)
{ }

void App::setTimer(Timer timer)
{
    // Both keep a timer: the copy is handed out first, since the next line moves from it.
    m_assistantStreams.setTimer(timer);
    m_timer = std::move(timer);
}

std::size_t App::bodyLimit(std::string_view target)
{
    // A prefix test on the raw target, so a query string after the path does not change the limit.
    // Uploads get 6 * 1024 * 1024 = 6,291,456 bytes.
    return target.starts_with("/api/v1/users/me/avatar") ? kMaxUploadBody : kMaxJsonBody;
}

HttpResponse App::handle(HttpRequest &request)
{
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response;
    // Replaced before dispatch, so that handlers see the client's address and not that of a
    // trusted proxy.
    request.remoteAddress = clientAddress(request.remoteAddress, request.headers, m_config.trustedProxies);
    try {
        response = dispatch(request);
    } catch (const std::exception &error) {
        response = internalFailure(error, request.method + ' ' + request.path);
    }
    const auto origin = request.header("origin");
    // Captures copies of the method, path and origin, because for a delayed answer it runs after
    // this request may be gone.
    auto finish = [this, started, method = request.method, path = request.path,
                      origin = origin ? std::optional<std::string>(*origin) : std::nullopt](HttpResponse &answer) {
        addCors(origin, answer);
        if (m_config.accessLog) {
            const auto micros
                = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                      .count();
            // The query is left out: it may carry ids or addresses that have no place in a log.
            std::cerr << method << ' ' << path << ' ' << answer.status << ' ' << micros / 1000.0 << "ms\n";
        }
    };
    // A pending response has no content yet. The headers belong on the real answer, and the logged
    // time should include the wait.
    if (response.later) {
        response.later->addFinisher(std::move(finish));
    } else {
        finish(response);
    }
    return response;
}

HttpResponse App::dispatch(HttpRequest &request)
{
    if (request.transportError) {
        return failure(badRequest("请求地址格式错误"));
    }
    // Answered before routing, so a browser's preflight, which carries no token, is not refused
    // for lack of one. handle() adds the CORS headers.
    if (request.method == "OPTIONS") {
        HttpResponse preflight;
        preflight.status = 204;
        return preflight;
    }
    std::string_view path = request.path;
    // The slash keeps neighbours out: "/api/v10/tasks" is not an API path, while "/api/v1" alone
    // is, with an empty rest.
    if (path == kApiPrefix || path.starts_with(std::string(kApiPrefix) + "/")) {
        return dispatchApi(request, path.substr(kApiPrefix.size()));
    }
    if (request.method == "GET") {
        if (auto page = staticContent(m_env, request)) {
            return *page;
        }
    }
    return failure(notFound("接口不存在"));
}

HttpResponse App::dispatchApi(HttpRequest &request, std::string_view apiPath)
{
    const RouteMatch match = m_router.match(request.method, apiPath);
    switch (match.outcome) {
    case RouteMatch::Outcome::NotFound:
        return failure(notFound("接口不存在"));
    case RouteMatch::Outcome::MethodNotAllowed:
        return envelope(405, 405, "不支持的请求方法", nullptr);
    case RouteMatch::Outcome::BadParam:
        return failure(badRequest("路径参数 " + match.badParam + " 无效"));
    case RouteMatch::Outcome::Found:
        break;
    }
    RequestContext context {request, m_env, match.params, std::nullopt, {}, &m_streams, &m_assistantStreams};
    // Public routes ignore a token even when one is sent. Caller routes work without one, but a
    // token that is sent must be valid, or the request is refused below.
    const auto token = match.route->access == Access::Public ? std::nullopt : bearerToken(request);
    if (!token && match.route->access != Access::Public && match.route->access != Access::Caller) {
        return failure(unauthorized("请先登录"));
    }
    if (token) {
        context.auth = sessions::authenticate(m_env, *token);
        if (!context.auth) {
            return failure(unauthorized("登录已过期，请重新登录"));
        }
        // The role is read with the session on every request, so a revoked role ends access at once.
        if (match.route->access == Access::Admin && context.auth->role != adminroles::kRoleAdmin) {
            return failure({ErrorKind::Forbidden, "无权访问"});
        }
    }
    // Routes that write their own response are left out and read the body themselves.
    if (match.route->json != nullptr || match.route->slow != nullptr) {
        auto body = parseJsonBody(request);
        if (!body) {
            return failure(body.error());
        }
        context.body = std::move(*body);
    }
    // Writes without a signed-in user, such as those on public routes, skip this block and any
    // idempotency key, and run through the plain invoke at the end.
    if (context.auth && isWrite(request.method)) {
        const std::string userId = context.user().userId;
        m_answers.forgetUser(userId);
        // The write and the version it moves commit together: one commit per write, and no lane
        // or instance can see the one without the other. On SQLite it takes the write lock
        // first, so writers take turns while readers go on.
        db::Transaction together(m_env.db);
        const auto key = request.header("idempotency-key");
        HttpResponse response = key ? invokeIdempotent(*match.route, context, *key) : invoke(*match.route, context);
        // The version moves even when the handler answered with an error; that merely makes kept
        // answers count as old.
        markChanged(userId);
        // An error returned as a response still commits. An exception skips this line and leaves
        // the transaction uncommitted.
        together.commit();
        return response;
    }
    // A route may decline to give a key for a particular request, which is then served uncached.
    if (match.route->cacheKey != nullptr && context.auth) {
        if (auto cacheKey = match.route->cacheKey(context)) {
            return invokeCached(*match.route, context, *cacheKey);
        }
    }
    return invoke(*match.route, context);
}

HttpResponse App::invokeIdempotent(const Route &route, RequestContext &context, std::string_view key)
{
    if (key.empty() || key.size() > idempotency::kMaxKeyLength) {
        return failure(badRequest("Idempotency-Key 长度必须在 1 到 200 之间"));
    }
    const std::string userId = context.user().userId;
    const std::string keyText(key);
    const std::string hash = idempotency::requestHash(context.request);
    if (route.slow != nullptr) {
        if (auto stored = idempotency::lookup(m_env, userId, keyText, hash)) {
            return *stored;
        }
        // The write and its stored answer still commit together, once the slow step is done.
        auto tx = std::make_shared<std::optional<db::Transaction>>();
        // Opened when the slow step is done, not now, so no transaction stays open while a
        // provider or worker is busy. The shared holder lets the second callback commit what the
        // first one began.
        return invokeSlow(
            route, context, [this, tx] { tx->emplace(m_env.db); },
            [this, tx, userId, keyText, hash](const HttpResponse &response) {
                // Server failures are not stored, so a retry with the same key runs the work
                // again.
                if (response.status < 500) {
                    idempotency::remember(m_env, userId, keyText, hash, response);
                }
                (*tx)->commit();
            });
    }
    // The stored answer and the write it describes commit together, or neither does.
    db::Transaction tx(m_env.db);
    // The lock comes before the lookup: otherwise two requests with the same key could both find
    // nothing stored and both perform the write.
    idempotency::lockKey(m_env, userId, keyText);
    if (auto stored = idempotency::lookup(m_env, userId, keyText, hash)) {
        return *stored;
    }
    HttpResponse response = invoke(route, context);
    // Refusals below 500 are stored as well: a request answered with 400 gets the same 400 again
    // under its key.
    if (response.status < 500) {
        idempotency::remember(m_env, userId, keyText, hash, response);
    }
    tx.commit();
    return response;
}

HttpResponse App::invoke(const Route &route, RequestContext &context)
{
    if (route.slow != nullptr) {
        return invokeSlow(route, context, {}, {});
    }
    if (route.raw != nullptr) {
        return route.raw(context);
    }
    auto result = route.json(context);
    return result ? success(std::move(*result)) : failure(result.error());
}

// A slow handler gives one of four outcomes: a finished result, a finished answer to be held back,
// work that signals its own completion, or work for a pool. The last two run `then` between the
// two hooks.
HttpResponse App::invokeSlow(const Route &route, RequestContext &context, std::function<void()> beforeThen,
    std::function<void(const HttpResponse &)> afterThen)
{
    auto outcome = route.slow(context);
    if (auto *now = std::get_if<Result<boost::json::value>>(&outcome)) {
        return *now ? success(std::move(**now)) : failure(now->error());
    }
    // The answer is already known here; only its sending waits.
    if (auto *delayed = std::get_if<DelayedAnswer>(&outcome)) {
        HttpResponse response
            = delayed->answer ? success(std::move(*delayed->answer)) : failure(delayed->answer.error());
        // The configured maximum wins over a longer delay. Without a timer, or with a delay of
        // zero or less, the answer goes out at once.
        const auto delay = std::min(delayed->delay, m_config.maxAnswerDelay);
        if (!m_timer || delay.count() <= 0) {
            return response;
        }
        auto later = std::make_shared<LaterAnswer>();
        // The callback shares ownership of `later`, so it survives until the timer fires.
        m_timer(delay, [later, response = std::move(response)]() mutable { later->complete(std::move(response)); });
        HttpResponse pending;
        pending.later = std::move(later);
        return pending;
    }
    auto later = std::make_shared<LaterAnswer>();
    auto finishOnLoop = [later, beforeThen = std::move(beforeThen), afterThen = std::move(afterThen)](
                            std::function<Result<boost::json::value>()> then) {
        return [later, then = std::move(then), beforeThen, afterThen] {
            HttpResponse response;
            // This runs after handle() has returned, so its catch no longer applies. An exception
            // caught here must still become an answer, or the client would wait for one that never
            // comes.
            try {
                if (beforeThen) {
                    beforeThen();
                }
                auto result = then();
                response = result ? success(std::move(*result)) : failure(result.error());
                // Runs before the answer is released, so a commit that throws turns a success into
                // a failure.
                if (afterThen) {
                    afterThen(response);
                }
            } catch (const std::exception &error) {
                response = internalFailure(error, "a slow step");
            }
            later->complete(std::move(response));
        };
    };
    bool started = false;
    if (auto *awaited = std::get_if<AwaitedWork>(&outcome)) {
        // The work receives the finishing callback and calls it when done. A false return means it
        // will not be called.
        started = awaited->start(finishOnLoop(std::move(awaited->then)));
    } else {
        auto work = std::get<SlowWork>(std::move(outcome));
        WorkerPool &pool = work.outbound ? m_env.outbound : m_env.workers;
        // Its `then` comes back to this lane: only here may it touch this lane's connection.
        started = pool.submit(std::move(work.offLoop), finishOnLoop(std::move(work.then)), m_post);
        // Lets the handler undo what it set up for work that a full pool did not take.
        if (!started && work.notRun) {
            work.notRun();
        }
    }
    if (!started) {
        return failure({ErrorKind::Busy, "服务器繁忙，请稍后重试", 1});
    }
    HttpResponse pending;
    pending.later = std::move(later);
    return pending;
}

// Serves a read from the kept answers when the version still matches, else runs the handler and
// keeps its result. Hits and misses are built by the same lambda, so they look alike to the
// client.
HttpResponse App::invokeCached(const Route &route, RequestContext &context, const std::string &key)
{
    constexpr std::size_t kCompressFrom = 1024;
    const std::string &userId = context.user().userId;
    const auto answer = [&context](const AnswerCache::Answer &cached) {
        HttpResponse response;
        // Set on the plain form too: a shared cache must know that the body depends on what the
        // client accepts.
        response.headers.emplace_back("Vary", "Accept-Encoding");
        const auto accepted = context.request.header("accept-encoding");
        if (!cached.gzipped.empty() && accepted && acceptsGzip(*accepted)) {
            response.body = cached.gzipped;
            response.headers.emplace_back("Content-Encoding", "gzip");
        } else {
            response.body = cached.body;
        }
        return response;
    };
    // Read before the data: a write committed in between leaves a newer version, so an answer
    // kept under this one is never taken for current.
    const std::int64_t version = dataVersion(userId);
    // An entry of another version counts as a miss, and put() below replaces it under the same
    // key.
    if (const auto *found = m_answers.find(userId, key); found != nullptr && found->version == version) {
        return answer(*found);
    }
    HttpResponse response = invoke(route, context);
    // Errors and other statuses go straight back and are not kept.
    if (response.status != 200) {
        return response;
    }
    AnswerCache::Answer cached {std::move(response.body), {}, version};
    // Smaller bodies leave `gzipped` empty, which the lambda above reads as "send the plain body".
    if (cached.body.size() >= kCompressFrom) {
        cached.gzipped = gzip(cached.body);
    }
    // Built before the next line moves `cached` away.
    HttpResponse out = answer(cached);
    m_answers.put(userId, key, std::move(cached));
    return out;
}

// Instances sharing a PostgreSQL database, and the lanes of one instance, each keep answers; a
// per-account version in the database tells them apart from current ones. A single lane on an
// embedded database is the only writer and drops its own answers on each write.
bool App::versioned() const
{
    return m_config.sharedWriters || m_env.db.capabilities().sharedByInstances;
}

void App::markChanged(const std::string &userId)
{
    if (versioned()) {
        m_env.db.prepare("UPDATE users SET data_version = data_version + 1 WHERE id = ?").bind(1, userId).run();
    }
}

std::int64_t App::dataVersion(const std::string &userId)
{
    // A constant 0 makes kept answers match by version at all times, so here freshness rests on
    // forgetUser() being called for each signed-in write.
    if (!versioned()) {
        return 0;
    }
    auto stmt = m_env.db.prepare("SELECT data_version FROM users WHERE id = ?");
    stmt.bind(1, userId);
    return stmt.step() ? stmt.getInt(0) : 0;
}

void App::addCors(std::optional<std::string_view> origin, HttpResponse &response) const
{
    if (!origin) {
        return;
    }
    // Origins are compared as exact text, scheme and port included. One that is not listed gets no
    // headers, and the browser then withholds the answer from the page.
    for (const auto &allowed : m_config.corsOrigins) {
        if (allowed == *origin) {
            response.headers.emplace_back("Access-Control-Allow-Origin", allowed);
            // The allowed origin is echoed back, so the response differs by origin and a cache
            // must not share it between them.
            response.headers.emplace_back("Vary", "Origin");
            response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS");
            response.headers.emplace_back("Access-Control-Allow-Headers",
                "Authorization, Content-Type, Idempotency-Key, Last-Event-ID, X-Device-Name");
            response.headers.emplace_back("Access-Control-Max-Age", "600");
            return;
        }
    }
}

} // namespace corvane::http
