#pragma once

#include <boost/json/value.hpp>

#include "domain/kernel/Result.h"
#include "http/Route.h"

// Thin adapters from a request to one domain operation; the route table names them.
namespace corvane::http::handlers {

using Answer = Result<boost::json::value>;

// Integer query parameter with a default and a range; a 400 naming it otherwise.
// "limit" and "offset" of the task lists as the key of a kept answer; other parameters do
// not change the answer and so do not take part.
std::optional<std::string> pageCacheKey(const RequestContext &context);
// The same for the keyset walks: "limit", "state" and "cursor".
std::optional<std::string> walkCacheKey(const RequestContext &context);

Result<std::int64_t> queryInt(
    const RequestContext &context, const std::string &name, std::int64_t fallback, std::int64_t min, std::int64_t max);

Answer health(RequestContext &context);
// docs/openapi.json, the description of every route here, as it was at build time.
HttpResponse apiDescription(RequestContext &context);

Answer guest(RequestContext &context);
Answer sendEmailCode(RequestContext &context);
Answer emailLogin(RequestContext &context);
SlowOutcome passwordLogin(RequestContext &context);
Answer refresh(RequestContext &context);
SlowOutcome setPassword(RequestContext &context);
SlowOutcome resetPassword(RequestContext &context);
SlowOutcome changePassword(RequestContext &context);
Answer bindEmail(RequestContext &context);
Answer listSessions(RequestContext &context);
Answer revokeSession(RequestContext &context);
Answer revokeOtherSessions(RequestContext &context);
SlowOutcome wechatLogin(RequestContext &context);
Answer wechatAuthUrl(RequestContext &context);
HttpResponse wechatDevAuthorize(RequestContext &context);

Answer me(RequestContext &context);
Answer updateMe(RequestContext &context);
HttpResponse uploadAvatar(RequestContext &context);

HttpResponse listTasks(RequestContext &context);
Answer createTask(RequestContext &context);
Answer getTask(RequestContext &context);
Answer updateTask(RequestContext &context);
Answer deleteTask(RequestContext &context);
HttpResponse listTrash(RequestContext &context);
// A page of the live tasks (by creation) or of the trash, with the cursor of the next one.
HttpResponse walkTasks(RequestContext &context);
HttpResponse walkTrash(RequestContext &context);
Answer restoreTask(RequestContext &context);
Answer deleteTaskPermanently(RequestContext &context);
Answer taskHistory(RequestContext &context);
Answer completeInstance(RequestContext &context);
Answer skipInstance(RequestContext &context);
Answer listReminders(RequestContext &context);
Answer createReminder(RequestContext &context);
Answer deleteReminder(RequestContext &context);
Answer listDependencies(RequestContext &context);
Answer addDependency(RequestContext &context);
Answer removeDependency(RequestContext &context);

Answer listTaskLists(RequestContext &context);
Answer createTaskList(RequestContext &context);
Answer deleteTaskList(RequestContext &context);

Answer createPomodoro(RequestContext &context);
Answer completePomodoro(RequestContext &context);

Answer listNotifications(RequestContext &context);
Answer markNotificationsRead(RequestContext &context);
Answer deleteNotifications(RequestContext &context);
Answer notificationPreference(RequestContext &context);

// The account's live events as Server-Sent Events; a Last-Event-ID header resumes after it.
HttpResponse openEvents(RequestContext &context);

// Assistant preferences answer inside the assistant calls' own {success, data} wrapper.
Answer aiPreferences(RequestContext &context);
Answer updateAiPreferences(RequestContext &context);
// The assistant, for signed-in accounts that are not guests: the draft as an event stream relayed
// while the provider writes it, the chat (a breakdown may wait for a provider, holding no thread)
// and the day plan.
HttpResponse parseTaskStream(RequestContext &context);
SlowOutcome aiChat(RequestContext &context);
Answer aiSchedule(RequestContext &context);

// The legal document version in force, for everyone; the rest only for administrators.
Answer activeLegalDocument(RequestContext &context);
Answer adminStats(RequestContext &context);
Answer adminUsers(RequestContext &context);
Answer adminAuditLog(RequestContext &context);
Answer listLegalDocuments(RequestContext &context);
Answer createLegalDocument(RequestContext &context);
Answer updateLegalDocument(RequestContext &context);
Answer deleteLegalDocument(RequestContext &context);
Answer listLlmProviders(RequestContext &context);
Answer createLlmProvider(RequestContext &context);
Answer updateLlmProvider(RequestContext &context);
Answer setDefaultLlmProvider(RequestContext &context);
Answer listSpeechProviders(RequestContext &context);
Answer createSpeechProvider(RequestContext &context);
Answer updateSpeechProvider(RequestContext &context);
Answer setDefaultSpeechProvider(RequestContext &context);

} // namespace corvane::http::handlers
