#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "domain/accounts/Sessions.h"
#include "domain/kernel/Env.h"
#include "domain/kernel/Result.h"
#include "domain/kernel/SlowWork.h"
#include "http/HttpTypes.h"

namespace corvane::http {

// Admin: a signed-in user whose role is "ADMIN" (others are refused with 403). Caller: open to
// anyone, but a bearer token that comes along must be a live session (else 401, so the client
// renews), and the handler then knows who called.
enum class Access { Public, Caller, User, Admin };
enum class BodyKind { Json, Raw };

class AssistantStreams;
class EventStreams;

struct RequestContext {
    const HttpRequest &request;
    Env &env;
    std::map<std::string, std::string> params;
    std::optional<sessions::AuthContext> auth;
    boost::json::object body;
    // The live event streams of this instance.
    EventStreams *streams = nullptr;
    // Where the assistant's streamed answers go out.
    AssistantStreams *assistantStreams = nullptr;

    const std::string &param(const std::string &name) const { return params.at(name); }
    // Only on routes with Access::User or Admin, where the middleware guarantees it (on Caller
    // routes read `auth` itself).
    const sessions::AuthContext &user() const { return *auth; }
};

using JsonHandler = Result<boost::json::value> (*)(RequestContext &);
using RawHandler = HttpResponse (*)(RequestContext &);
// Answers at once or hands a slow step to the worker pool (see SlowWork).
using SlowHandler = SlowOutcome (*)(RequestContext &);
// The key under which an answer may be kept, from the parts of the request it depends on
// (so junk parameters do not make new entries); nothing when the request is invalid.
using CacheKey = std::optional<std::string> (*)(const RequestContext &);

struct Route {
    const char *method;
    const char *pattern; // "/tasks/{taskId}/restore"
    Access access;
    JsonHandler json = nullptr; // answers inside the envelope
    RawHandler raw = nullptr; // answers a whole response (pages, files, uploads)
    // Set when the answer depends only on the caller's own data and this key, so it can be
    // kept until that caller writes anything.
    CacheKey cacheKey = nullptr;
    SlowHandler slow = nullptr;
};

} // namespace corvane::http
