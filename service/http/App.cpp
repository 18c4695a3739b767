#include "http/App.h"

#include <chrono>
#include <iostream>

#include <boost/json/serialize.hpp>

#include "db/Transaction.h"
#include "http/Compression.h"
#include "http/Envelope.h"
#include "http/Idempotency.h"
#include "http/JsonBody.h"
#include "http/Routes.h"
#include "http/StaticContent.h"

namespace corvane::http {

namespace {

constexpr std::string_view kApiPrefix = "/api/v1";
constexpr std::size_t kMaxUploadBody = 6 * 1024 * 1024;

std::optional<std::string> bearerToken(const HttpRequest &request)
{
    const auto value = request.header("authorization");
    constexpr std::string_view kScheme = "Bearer ";
    if (!value || value->size() <= kScheme.size() || value->substr(0, kScheme.size()) != kScheme) {
        return std::nullopt;
    }
    return std::string(value->substr(kScheme.size()));
}

bool isWrite(const std::string &method)
{
    return method == "POST" || method == "PATCH" || method == "PUT" || method == "DELETE";
}

} // namespace

App::App(Env &env, AppConfig config)
    : m_env(env)
    , m_config(std::move(config))
    , m_router(routeTable())
{ }

std::size_t App::bodyLimit(std::string_view target)
{
    return target.starts_with("/api/v1/users/me/avatar") ? kMaxUploadBody : kMaxJsonBody;
}

HttpResponse App::handle(HttpRequest &request)
{
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response;
    try {
        response = dispatch(request);
    } catch (const std::exception &error) {
        // SQL and other internal details stay in the log.
        std::cerr << "corvane-service: internal error on " << request.method << ' ' << request.path << ": "
                  << error.what() << std::endl;
        response = failure({ErrorKind::Internal, "服务器内部错误"});
    }
    addCors(request, response);
    if (m_config.accessLog) {
        const auto micros
            = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        // The query is left out: it may carry ids or addresses that have no place in a log.
        std::cerr << request.method << ' ' << request.path << ' ' << response.status << ' ' << micros / 1000.0
                  << "ms\n";
    }
    return response;
}

HttpResponse App::dispatch(HttpRequest &request)
{
    if (request.transportError) {
        return failure(badRequest("请求地址格式错误"));
    }
    if (request.method == "OPTIONS") {
        HttpResponse preflight;
        preflight.status = 204;
        return preflight;
    }
    std::string_view path = request.path;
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
    RequestContext context {request, m_env, match.params, std::nullopt, {}};
    if (match.route->access == Access::User) {
        const auto token = bearerToken(request);
        if (!token) {
            return failure(unauthorized("请先登录"));
        }
        context.auth = sessions::authenticate(m_env, *token);
        if (!context.auth) {
            return failure(unauthorized("登录已过期，请重新登录"));
        }
    }
    if (match.route->json != nullptr) {
        auto body = parseJsonBody(request);
        if (!body) {
            return failure(body.error());
        }
        context.body = std::move(*body);
    }
    if (context.auth && isWrite(request.method)) {
        forgetAnswersOf(context.user().userId);
    }
    const auto key = request.header("idempotency-key");
    if (!key || !context.auth || !isWrite(request.method)) {
        return match.route->cachedPerUser && context.auth ? invokeCached(*match.route, context)
                                                          : invoke(*match.route, context);
    }
    if (key->empty() || key->size() > idempotency::kMaxKeyLength) {
        return failure(badRequest("Idempotency-Key 长度必须在 1 到 200 之间"));
    }
    // The stored answer and the write it describes commit together, or neither does.
    db::Transaction tx(m_env.db);
    const std::string keyText(*key);
    const std::string hash = idempotency::requestHash(request);
    if (auto stored = idempotency::lookup(m_env, context.user().userId, keyText, hash)) {
        return *stored;
    }
    HttpResponse response = invoke(*match.route, context);
    if (response.status < 500) {
        idempotency::remember(m_env, context.user().userId, keyText, hash, response);
    }
    tx.commit();
    return response;
}

HttpResponse App::invoke(const Route &route, RequestContext &context)
{
    if (route.raw != nullptr) {
        return route.raw(context);
    }
    auto result = route.json(context);
    return result ? success(std::move(*result)) : failure(result.error());
}

HttpResponse App::invokeCached(const Route &route, RequestContext &context)
{
    constexpr std::size_t kMaxCachedUsers = 1000;
    constexpr std::size_t kCompressFrom = 1024;
    const std::string &userId = context.user().userId;
    const auto answer = [&context](const CachedAnswer &cached) {
        HttpResponse response;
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
    if (const auto user = m_answers.find(userId); user != m_answers.end()) {
        if (const auto found = user->second.find(context.request.target); found != user->second.end()) {
            return answer(found->second);
        }
    }
    HttpResponse response = invoke(route, context);
    if (response.status != 200) {
        return response;
    }
    if (m_answers.size() >= kMaxCachedUsers) {
        m_answers.clear(); // crude bound; a busy reference service is not the aim
    }
    CachedAnswer cached {std::move(response.body), {}};
    if (cached.body.size() >= kCompressFrom) {
        cached.gzipped = gzip(cached.body);
    }
    return answer(m_answers[userId].insert_or_assign(context.request.target, std::move(cached)).first->second);
}

void App::forgetAnswersOf(const std::string &userId)
{
    m_answers.erase(userId);
}

void App::addCors(const HttpRequest &request, HttpResponse &response) const
{
    const auto origin = request.header("origin");
    if (!origin) {
        return;
    }
    for (const auto &allowed : m_config.corsOrigins) {
        if (allowed == *origin) {
            response.headers.emplace_back("Access-Control-Allow-Origin", allowed);
            response.headers.emplace_back("Vary", "Origin");
            response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS");
            response.headers.emplace_back(
                "Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key");
            response.headers.emplace_back("Access-Control-Max-Age", "600");
            return;
        }
    }
}

} // namespace corvane::http
