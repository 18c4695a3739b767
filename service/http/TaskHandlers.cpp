/*
 * Connects task, trash, reminder, dependency and list requests to the domain functions. A handler
 * takes the user id from the context, adds path ids and the body where needed, and lets the domain
 * call decide; toAnswer turns most results into replies. The two paged lists instead read limit
 * and offset through pageOf and send JSON text as it comes. pageCacheKey uses the same pageOf, so
 * key and answer agree on the page.
 */
#include "domain/tasks/TaskDetails.h"
#include "domain/tasks/TaskLists.h"
#include "domain/tasks/Tasks.h"
#include "http/Envelope.h"
#include "http/HandlerSupport.h"
#include "http/Handlers.h"

namespace corvane::http::handlers {

namespace json = boost::json;

namespace {

constexpr std::int64_t kMaxPage = 1000;

// Without a query the page is limit 500, offset 0. The limit is read first, so when both values
// are bad the caller sees the limit's error.
Result<tasks::Page> pageOf(const RequestContext &context)
{
    auto limit = queryInt(context, "limit", 500, 1, kMaxPage);
    if (!limit) {
        return limit.error();
    }
    auto offset = queryInt(context, "offset", 0, 0, 100'000'000);
    if (!offset) {
        return offset.error();
    }
    return tasks::Page {*limit, *offset};
}

const std::string &userId(const RequestContext &context)
{
    return context.user().userId;
}

const std::string &taskId(const RequestContext &context)
{
    return context.param("taskId");
}

} // namespace

// Defaults are written out, so a path with no query and the same path with limit=500 both end in
// ?limit=500&offset=0 and share a key. A bad page gives no key. The user is not in the key, so
// whoever stores answers must keep users apart.
std::optional<std::string> pageCacheKey(const RequestContext &context)
{
    auto page = pageOf(context);
    if (!page) {
        return std::nullopt;
    }
    return context.request.path + "?limit=" + std::to_string(page->limit) + "&offset=" + std::to_string(page->offset);
}

HttpResponse listTasks(RequestContext &context)
{
    auto page = pageOf(context);
    if (!page) {
        return failure(page.error());
    }
    // The text is already JSON, so it goes out without becoming a JSON value first; hence
    // HttpResponse and not Answer.
    return successWithJsonText(tasks::list(context.env, userId(context), *page));
}

Answer createTask(RequestContext &context)
{
    return toAnswer(tasks::create(context.env, userId(context), context.body));
}

Answer getTask(RequestContext &context)
{
    // An empty find becomes the not-found reply; a found task is moved into the JSON value.
    if (auto task = tasks::find(context.env, userId(context), taskId(context))) {
        return boost::json::value(std::move(*task));
    }
    return notFound(tasks::kNotFound);
}

Answer updateTask(RequestContext &context)
{
    return toAnswer(tasks::update(context.env, userId(context), taskId(context), context.body));
}

// Goes through moveToTrash; deletePermanently has a handler of its own.
Answer deleteTask(RequestContext &context)
{
    return toAnswer(tasks::moveToTrash(context.env, userId(context), taskId(context)));
}

HttpResponse listTrash(RequestContext &context)
{
    auto page = pageOf(context);
    if (!page) {
        return failure(page.error());
    }
    return successWithJsonText(tasks::listTrash(context.env, userId(context), *page));
}

Answer restoreTask(RequestContext &context)
{
    return toAnswer(tasks::restore(context.env, userId(context), taskId(context)));
}

Answer deleteTaskPermanently(RequestContext &context)
{
    return toAnswer(tasks::deletePermanently(context.env, userId(context), taskId(context)));
}

Answer taskHistory(RequestContext &context)
{
    return toAnswer(taskdetails::history(context.env, userId(context), taskId(context)));
}

// Shares recordInstance with skipInstance; the last argument is false here and true for a skip.
Answer completeInstance(RequestContext &context)
{
    return toAnswer(taskdetails::recordInstance(context.env, userId(context), taskId(context), context.body, false));
}

Answer skipInstance(RequestContext &context)
{
    return toAnswer(taskdetails::recordInstance(context.env, userId(context), taskId(context), context.body, true));
}

Answer listReminders(RequestContext &context)
{
    return toAnswer(taskdetails::reminders(context.env, userId(context), taskId(context)));
}

Answer createReminder(RequestContext &context)
{
    return toAnswer(taskdetails::createReminder(context.env, userId(context), taskId(context), context.body));
}

Answer deleteReminder(RequestContext &context)
{
    return toAnswer(
        taskdetails::deleteReminder(context.env, userId(context), taskId(context), context.param("reminderId")));
}

Answer listDependencies(RequestContext &context)
{
    return toAnswer(taskdetails::dependencies(context.env, userId(context), taskId(context)));
}

Answer addDependency(RequestContext &context)
{
    return toAnswer(taskdetails::addDependency(context.env, userId(context), taskId(context), context.body));
}

Answer removeDependency(RequestContext &context)
{
    return toAnswer(
        taskdetails::removeDependency(context.env, userId(context), taskId(context), context.param("dependencyId")));
}

Answer listTaskLists(RequestContext &context)
{
    // The list comes back without an error to pass on, so it is wrapped directly instead of
    // through toAnswer.
    return json::value(tasklists::list(context.env, userId(context)));
}

Answer createTaskList(RequestContext &context)
{
    return toAnswer(tasklists::create(context.env, userId(context), context.body));
}

Answer deleteTaskList(RequestContext &context)
{
    return toAnswer(tasklists::remove(context.env, userId(context), context.param("listId")));
}

} // namespace corvane::http::handlers
