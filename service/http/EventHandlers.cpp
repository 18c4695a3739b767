/*
 * Opens the caller's event stream, passing on Last-Event-ID so a reconnecting client can resume.
 */
#include "http/EventStreams.h"
#include "http/Handlers.h"

namespace corvane::http::handlers {

HttpResponse openEvents(RequestContext &context)
{
    return context.streams->open(context.user(), context.request.header("last-event-id"));
}

} // namespace corvane::http::handlers
