/*
 * Serves the two keyset lists by reading the query into a WalkQuery and handing its walk to a
 * domain function that returns JSON text. The cache key is built from the same walkOf, so a
 * request that would be refused gets no key.
 */
#include "domain/tasks/TaskPages.h"
#include "http/Envelope.h"
#include "http/Handlers.h"

// The keyset walks over a user's tasks and trash: "limit" (1 to 1000, default 500), "state"
// ("open" or "done", live tasks only) and "cursor" (the "nextCursor" of the previous page).
namespace corvane::http::handlers {

namespace {

constexpr std::int64_t kMaxPage = 1000;

// Keeps the raw state and cursor beside the parsed walk because walkCacheKey writes them back as
// text.
struct WalkQuery {
    taskpages::Walk walk;
    std::string state;
    std::string cursor;
};

std::string queryText(const RequestContext &context, const std::string &name)
{
    const auto found = context.request.query.find(name);
    return found == context.request.query.end() ? std::string() : found->second;
}

Result<WalkQuery> walkOf(const RequestContext &context)
{
    WalkQuery query;
    auto limit = queryInt(context, "limit", 500, 1, kMaxPage);
    if (!limit) {
        return limit.error();
    }
    query.walk.limit = *limit;
    query.state = queryText(context, "state");
    if (query.state == "open") {
        query.walk.state = taskpages::StateFilter::Open;
    } else if (query.state == "done") {
        // An empty or absent state passes and leaves walk.state at its default; other words are
        // refused, for the trash too.
        query.walk.state = taskpages::StateFilter::Done;
    } else if (!query.state.empty()) {
        return badRequest("查询参数 state 无效");
    }
    query.cursor = queryText(context, "cursor");
    if (!query.cursor.empty()) {
        query.walk.after = taskpages::parseCursor(query.cursor);
        if (!query.walk.after) {
            return badRequest("查询参数 cursor 无效");
        }
    }
    return query;
}

// Walker is a template argument, so both lists share the parsing and error path and differ only in
// the function called.
template <std::string (*Walker)(Env &, const std::string &, const taskpages::Walk &)>
HttpResponse answerWalk(RequestContext &context)
{
    auto query = walkOf(context);
    if (!query) {
        return failure(query.error());
    }
    return successWithJsonText(Walker(context.env, context.user().userId, query->walk));
}

} // namespace

// With only state=open given, the key ends in ?limit=500&state=open&cursor= with the default limit
// filled in.
std::optional<std::string> walkCacheKey(const RequestContext &context)
{
    auto query = walkOf(context);
    if (!query) {
        return std::nullopt;
    }
    return context.request.path + "?limit=" + std::to_string(query->walk.limit) + "&state=" + query->state
        + "&cursor=" + query->cursor;
}

HttpResponse walkTasks(RequestContext &context)
{
    return answerWalk<taskpages::live>(context);
}

HttpResponse walkTrash(RequestContext &context)
{
    return answerWalk<taskpages::trash>(context);
}

} // namespace corvane::http::handlers
