/*
 * Holds the API's endpoints as plain data: each row ties a method and a path pattern to an access
 * level and exactly one handler. Which slot the handler sits in decides how its answer is
 * produced: a JSON value for the envelope, a whole response, or an outcome that may come later
 * from the worker pool. Nothing is checked or dispatched here; the access level is a declaration
 * that the code serving the request has to enforce.
 */
#include "http/Routes.h"

#include "http/Handlers.h"

namespace corvane::http {

using namespace handlers;

// Returns a fresh vector on each call. Method and pattern are pointers to string literals, so
// copies of a Route stay valid for the life of the program; a row built from a temporary string
// would not.
std::vector<Route> routeTable()
{
    constexpr Access kPublic = Access::Public;
    // Used by the password/set row alone. That handler can run without a signed-in user, so it has
    // to test the context's auth itself; user() dereferences it unconditionally and is meant for
    // the two stricter levels.
    constexpr Access kCaller = Access::Caller;
    constexpr Access kUser = Access::User;
    constexpr Access kAdmin = Access::Admin;
    // Positional rows follow the field order of Route: the fourth value is the JSON handler, the
    // fifth the raw one, the sixth the cache key. A raw handler therefore needs nullptr before it,
    // and slow handlers, last in the struct, are set by name. Cache keys appear on GET rows only.
    // Where patterns overlap, the one with more fixed segments wins, so DELETE
    // /auth/sessions/others never reaches revokeSession. Names in braces become the keys of the
    // context's params, and param() throws on an unknown key, so renaming one means changing its
    // handler too.
    return {
        {"GET", "/health", kPublic, health},
        {"GET", "/openapi.json", kPublic, nullptr, apiDescription},

        {"POST", "/auth/guest", kPublic, guest},
        {"POST", "/auth/email/send-code", kPublic, sendEmailCode},
        {"POST", "/auth/email/login", kPublic, emailLogin},
        {.method = "POST", .pattern = "/auth/email/login-password", .access = kPublic, .slow = passwordLogin},
        {"POST", "/auth/refresh", kPublic, refresh},
        {.method = "POST", .pattern = "/auth/password/set", .access = kCaller, .slow = setPassword},
        {.method = "POST", .pattern = "/auth/password/reset", .access = kPublic, .slow = resetPassword},
        {.method = "POST", .pattern = "/auth/password/change", .access = kUser, .slow = changePassword},
        {"POST", "/auth/bind/email", kUser, bindEmail},
        {"GET", "/auth/sessions", kUser, listSessions},
        {"DELETE", "/auth/sessions/others", kUser, revokeOtherSessions},
        {"DELETE", "/auth/sessions/{sessionId}", kUser, revokeSession},
        {.method = "POST", .pattern = "/auth/wechat", .access = kPublic, .slow = wechatLogin},
        {"GET", "/auth/wechat/auth-url", kPublic, wechatAuthUrl},
        {"GET", "/auth/wechat/dev/authorize", kPublic, nullptr, wechatDevAuthorize},

        {"GET", "/users/me", kUser, me},
        {"PATCH", "/users/me", kUser, updateMe},
        {"POST", "/users/me/avatar", kUser, nullptr, uploadAvatar},

        {"GET", "/tasks", kUser, nullptr, listTasks, pageCacheKey},
        {"POST", "/tasks", kUser, createTask},
        {"GET", "/tasks/trash", kUser, nullptr, listTrash, pageCacheKey},
        {"GET", "/tasks/page", kUser, nullptr, walkTasks, walkCacheKey},
        {"GET", "/tasks/trash/page", kUser, nullptr, walkTrash, walkCacheKey},
        {"GET", "/tasks/{taskId}", kUser, getTask},
        {"PATCH", "/tasks/{taskId}", kUser, updateTask},
        {"DELETE", "/tasks/{taskId}", kUser, deleteTask},
        {"POST", "/tasks/{taskId}/restore", kUser, restoreTask},
        {"DELETE", "/tasks/{taskId}/permanent", kUser, deleteTaskPermanently},
        {"GET", "/tasks/{taskId}/history", kUser, taskHistory},
        {"POST", "/tasks/{taskId}/complete-instance", kUser, completeInstance},
        {"POST", "/tasks/{taskId}/skip-instance", kUser, skipInstance},
        {"GET", "/tasks/{taskId}/reminders", kUser, listReminders},
        {"POST", "/tasks/{taskId}/reminders", kUser, createReminder},
        {"DELETE", "/tasks/{taskId}/reminders/{reminderId}", kUser, deleteReminder},
        {"GET", "/tasks/{taskId}/dependencies", kUser, listDependencies},
        {"POST", "/tasks/{taskId}/dependencies", kUser, addDependency},
        {"DELETE", "/tasks/{taskId}/dependencies/{dependencyId}", kUser, removeDependency},

        {"GET", "/task-lists", kUser, listTaskLists},
        {"POST", "/task-lists", kUser, createTaskList},
        {"DELETE", "/task-lists/{listId}", kUser, deleteTaskList},

        {"POST", "/pomodoros", kUser, createPomodoro},
        {"POST", "/pomodoros/{pomodoroId}/complete", kUser, completePomodoro},

        {"GET", "/notifications", kUser, listNotifications},
        {"POST", "/notifications/read", kUser, markNotificationsRead},
        {"DELETE", "/notifications", kUser, deleteNotifications},
        {"GET", "/notifications/preference", kUser, notificationPreference},

        {"GET", "/events", kUser, nullptr, openEvents},

        {"GET", "/ai/preferences", kUser, aiPreferences},
        {"PUT", "/ai/preferences", kUser, updateAiPreferences},
        {"POST", "/ai/parse/stream", kUser, nullptr, parseTaskStream},
        {.method = "POST", .pattern = "/ai/chat", .access = kUser, .slow = aiChat},
        {"POST", "/ai/schedule", kUser, aiSchedule},

        {"GET", "/legal/{type}", kPublic, activeLegalDocument},
        {"GET", "/admin/stats", kAdmin, adminStats},
        {"GET", "/admin/users", kAdmin, adminUsers},
        {"GET", "/admin/audit", kAdmin, adminAuditLog},
        {"GET", "/admin/legal", kAdmin, listLegalDocuments},
        {"POST", "/admin/legal", kAdmin, createLegalDocument},
        {"PUT", "/admin/legal/{documentId}", kAdmin, updateLegalDocument},
        {"DELETE", "/admin/legal/{documentId}", kAdmin, deleteLegalDocument},
        {"GET", "/admin/ai/providers", kAdmin, listLlmProviders},
        {"POST", "/admin/ai/providers", kAdmin, createLlmProvider},
        {"PUT", "/admin/ai/providers/{providerId}", kAdmin, updateLlmProvider},
        {"POST", "/admin/ai/providers/{providerId}/default", kAdmin, setDefaultLlmProvider},
        {"GET", "/admin/speech/providers", kAdmin, listSpeechProviders},
        {"POST", "/admin/speech/providers", kAdmin, createSpeechProvider},
        {"PUT", "/admin/speech/providers/{providerId}", kAdmin, updateSpeechProvider},
        {"POST", "/admin/speech/providers/{providerId}/default", kAdmin, setDefaultSpeechProvider},
    };
}

} // namespace corvane::http
