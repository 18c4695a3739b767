/*
 * Turns requests about pomodoros, notifications and assistant preferences into calls on the domain
 * functions, always with the user id from the context, not from the body or query. Query
 * parameters are checked here before the domain is called, while bodies are handed on as they are.
 * Domain errors are returned unchanged.
 */
#include "domain/assistant/AiPreferences.h"
#include "domain/tasks/Notifications.h"
#include "domain/tasks/Pomodoros.h"
#include "http/HandlerSupport.h"
#include "http/Handlers.h"
#include "http/Router.h"

namespace corvane::http::handlers {

namespace json = boost::json;

Answer createPomodoro(RequestContext &context)
{
    return toAnswer(pomodoros::create(context.env, context.user().userId, context.body));
}

Answer completePomodoro(RequestContext &context)
{
    return toAnswer(pomodoros::complete(context.env, context.user().userId, context.param("pomodoroId")));
}

Answer listNotifications(RequestContext &context)
{
    // Out of range is an error, not a clamp: limit=500 is refused rather than cut to 100, and the
    // domain is not called.
    auto limit = queryInt(context, "limit", 20, 1, 100);
    if (!limit) {
        return limit.error();
    }
    auto offset = queryInt(context, "offset", 0, 0, 100'000'000);
    if (!offset) {
        return offset.error();
    }
    return json::value(notifications::page(context.env, context.user().userId, *limit, *offset));
}

Answer markNotificationsRead(RequestContext &context)
{
    return toAnswer(notifications::markRead(context.env, context.user().userId, context.body));
}

Answer deleteNotifications(RequestContext &context)
{
    const auto &query = context.request.query;
    const auto found = query.find("id");
    // An absent id leaves this empty and still reaches remove(), so a malformed id must be refused
    // rather than treated as absent, which would ask for a different removal.
    std::optional<std::string> id;
    if (found != query.end()) {
        if (!isValidIdSegment(found->second)) {
            return badRequest("查询参数 id 无效");
        }
        id = found->second;
    }
    return toAnswer(notifications::remove(context.env, context.user().userId, id));
}

Answer notificationPreference(RequestContext &context)
{
    return json::value(notifications::preference(context.env, context.user().userId));
}

Answer aiPreferences(RequestContext &context)
{
    return json::value(
        json::object {{"success", true}, {"data", aipreferences::get(context.env, context.user().userId)}});
}

Answer updateAiPreferences(RequestContext &context)
{
    // Only success gets the wrapper; an error goes out as the plain domain error.
    if (auto stored = aipreferences::put(context.env, context.user().userId, context.body); !stored) {
        return stored.error();
    }
    return json::value(json::object {{"success", true}, {"data", nullptr}});
}

} // namespace corvane::http::handlers
