#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/Env.h"
#include "http/HttpTypes.h"
#include "http/Router.h"

namespace corvane::http {

struct AppConfig {
    // Origins allowed to call from a browser (development servers); none by default.
    std::vector<std::string> corsOrigins;
    bool accessLog = true;
};

// Everything between the transport and the domain: routing, authentication, body parsing,
// exactly-once writes, error mapping and the access log, each in one place.
class App {
public:
    App(Env &env, AppConfig config);

    HttpResponse handle(HttpRequest &request);
    static std::size_t bodyLimit(std::string_view target);

private:
    HttpResponse dispatch(HttpRequest &request);
    HttpResponse dispatchApi(HttpRequest &request, std::string_view apiPath);
    HttpResponse invoke(const Route &route, RequestContext &context);
    HttpResponse invokeCached(const Route &route, RequestContext &context);
    void forgetAnswersOf(const std::string &userId);
    void addCors(const HttpRequest &request, HttpResponse &response) const;

    Env &m_env;
    AppConfig m_config;
    Router m_router;
    // Answers of routes marked cachedPerUser, by user id and then target. A user's entries
    // are dropped before any write of that user runs; nobody else can change that user's data.
    // Large ones are kept gzipped too, so a client that accepts gzip costs one compression
    // per change rather than one per request.
    struct CachedAnswer {
        std::string body;
        std::string gzipped; // empty: not worth compressing
    };
    std::unordered_map<std::string, std::unordered_map<std::string, CachedAnswer>> m_answers;
};

} // namespace corvane::http
