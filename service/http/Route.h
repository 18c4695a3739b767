#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "domain/Env.h"
#include "domain/Result.h"
#include "domain/Sessions.h"
#include "http/HttpTypes.h"

namespace corvane::http {

enum class Access { Public, User };
enum class BodyKind { Json, Raw };

struct RequestContext {
    const HttpRequest &request;
    Env &env;
    std::map<std::string, std::string> params;
    std::optional<sessions::AuthContext> auth;
    boost::json::object body;

    const std::string &param(const std::string &name) const { return params.at(name); }
    // Only on routes with Access::User, where the middleware guarantees it.
    const sessions::AuthContext &user() const { return *auth; }
};

using JsonHandler = Result<boost::json::value> (*)(RequestContext &);
using RawHandler = HttpResponse (*)(RequestContext &);

struct Route {
    const char *method;
    const char *pattern; // "/tasks/{taskId}/restore"
    Access access;
    JsonHandler json = nullptr; // answers inside the envelope
    RawHandler raw = nullptr; // answers a whole response (pages, files, uploads)
    // The answer depends only on the caller's own data and the target, so it can be kept
    // until that caller writes anything.
    bool cachedPerUser = false;
};

} // namespace corvane::http
