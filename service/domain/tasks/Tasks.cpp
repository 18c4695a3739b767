/*
 * Lists, finds, creates, changes, trashes, restores and destroys a user's tasks. Bodies pass
 * through taskfields::readWritable, which yields assignments; these are checked for list and
 * parent references, completed with completedAt where the state calls for it, and then written
 * into an INSERT or UPDATE. Each write runs in a transaction in which the change is announced
 * before the commit. Deletion has two stages: moveToTrash sets deleted_at, and deletePermanently
 * accepts just tasks that have it set.
 */
#include "domain/tasks/Tasks.h"

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/kernel/AccountEvents.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Time.h"
#include "domain/tasks/ReminderScheduler.h"
#include "domain/tasks/TaskFields.h"

namespace corvane::tasks {

namespace json = boost::json;
using taskfields::Assignment;

namespace {

std::string selectTasks(Env &env, const std::string &userId, Page page, bool trashed)
{
    // Two fixed statements; only the WHERE clause differs. The id breaks ties, so that pages
    // taken one after another neither repeat nor skip tasks of equal order and time.
    const std::string sql = "SELECT " + taskfields::columnList() + " FROM tasks WHERE user_id = ? AND deleted_at "
        + (trashed ? "IS NOT NULL ORDER BY deleted_at DESC, id DESC" : "IS NULL ORDER BY sort_order, created_at, id")
        + " LIMIT ? OFFSET ?";
    auto stmt = env.db.prepare(sql);
    stmt.bind(1, userId).bind(2, page.limit).bind(3, page.offset);
    std::string tasks = "[";
    tasks.reserve(64 * 1024);
    while (stmt.step()) {
        // The opening bracket alone makes a size of 1, so anything longer means a row has been
        // written already.
        if (tasks.size() > 1) {
            tasks += ',';
        }
        taskfields::appendRowJson(tasks, stmt);
    }
    tasks += ']';
    return tasks;
}

// Compares the text of the names, not their addresses. The result points into the vector and
// becomes invalid once an assignment is added.
const Assignment *findAssignment(const std::vector<Assignment> &assignments, std::string_view name)
{
    for (const auto &assignment : assignments) {
        if (assignment.field->name == name) {
            return &assignment;
        }
    }
    return nullptr;
}

bool ownsList(Env &env, const std::string &userId, const std::string &listId)
{
    auto stmt = env.db.prepare("SELECT 1 FROM task_lists WHERE id = ? AND user_id = ?");
    stmt.bind(1, listId).bind(2, userId);
    return stmt.step();
}

// The parent must be the user's own task and must not sit below the task itself.
Status checkParent(Env &env, const std::string &userId, const std::string &taskId, const std::string &parentId)
{
    // Climbs from the new parent towards the root, looking for the task itself. If C is below B
    // and B below A, making C the parent of A visits C, B and then A, and is refused.
    std::string current = parentId;
    for (int depth = 0; depth < 1000; ++depth) {
        if (current == taskId) {
            return badRequest("不能将任务设为自己的子任务");
        }
        auto stmt = env.db.prepare("SELECT parent_id FROM tasks WHERE id = ? AND user_id = ?");
        stmt.bind(1, current).bind(2, userId);
        if (!stmt.step()) {
            // A missing row at the first step means the proposed parent isn't one of the user's
            // tasks. Further up it merely ends the chain, without the task having been met.
            return depth == 0 ? badRequest("父任务不存在") : Status(Ok {});
        }
        if (stmt.isNull(0)) {
            return Ok {};
        }
        current = stmt.getText(0);
    }
    // The bound also ends the walk should the stored parents already form a loop that doesn't
    // contain this task.
    return badRequest("子任务层级过深");
}

Status checkReferences(
    Env &env, const std::string &userId, const std::string &taskId, const std::vector<Assignment> &assignments)
{
    if (const auto *list = findAssignment(assignments, "listId")) {
        // A null value holds no string, so get_if gives nullptr: taking a task out of its list or
        // away from its parent needs no lookup.
        const auto *id = std::get_if<std::string>(&list->value);
        if (id != nullptr && !ownsList(env, userId, *id)) {
            return badRequest("清单不存在");
        }
    }
    if (const auto *parent = findAssignment(assignments, "parentId")) {
        const auto *id = std::get_if<std::string>(&parent->value);
        if (id != nullptr) {
            return checkParent(env, userId, taskId, *id);
        }
    }
    return Ok {};
}

// Keeps completedAt in step with the state when the body changes one without the other.
void syncCompletion(std::vector<Assignment> &assignments, const std::string &previousState, const std::string &now)
{
    const auto *state = findAssignment(assignments, "taskState");
    // A completedAt sent by the client wins over the derived one.
    if (state == nullptr || findAssignment(assignments, "completedAt") != nullptr) {
        return;
    }
    // Taken as a plain bool before the push_back below, which may move the vector's elements and
    // leave `state` dangling.
    const bool done = std::get<std::string>(state->value) == "done";
    // A task that was done and stays done keeps its first completion time. Otherwise done sets
    // `now`, and any other state clears the time.
    if (done && previousState == "done") {
        return;
    }
    // Iterates by reference because the assignment keeps the field's address, which has to be that
    // of the table entry and not of a loop copy.
    for (const auto &field : taskfields::all()) {
        if (std::string_view(field.name) == "completedAt") {
            assignments.push_back({&field, done ? db::SqlValue(now) : db::SqlValue(db::Null {})});
        }
    }
}

// Empty for an unknown task, another user's or one in the trash, which lets update() use it as its
// check of existence and ownership.
std::optional<std::string> currentState(Env &env, const std::string &userId, const std::string &taskId)
{
    auto stmt = env.db.prepare("SELECT task_state FROM tasks WHERE id = ? AND user_id = ? AND deleted_at IS NULL");
    stmt.bind(1, taskId).bind(2, userId);
    return stmt.step() ? std::optional(stmt.getText(0)) : std::nullopt;
}

// Gives 0 for the user's first task and otherwise one more than the highest position, trashed
// tasks included. An aggregate without GROUP BY yields a row even over no tasks, so step() needs
// no test.
double nextOrder(Env &env, const std::string &userId)
{
    auto stmt = env.db.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tasks WHERE user_id = ?");
    stmt.bind(1, userId);
    stmt.step();
    return stmt.getDouble(0);
}

} // namespace

std::string list(Env &env, const std::string &userId, Page page)
{
    return selectTasks(env, userId, page, false);
}

std::string listTrash(Env &env, const std::string &userId, Page page)
{
    return selectTasks(env, userId, page, true);
}

std::optional<json::object> find(Env &env, const std::string &userId, const std::string &taskId, bool includeTrashed)
{
    const std::string sql = "SELECT " + taskfields::columnList() + " FROM tasks WHERE id = ? AND user_id = ?"
        + (includeTrashed ? "" : " AND deleted_at IS NULL");
    auto stmt = env.db.prepare(sql);
    stmt.bind(1, taskId).bind(2, userId);
    if (!stmt.step()) {
        return std::nullopt;
    }
    return taskfields::rowToJson(stmt);
}

Result<json::object> create(Env &env, const std::string &userId, const json::object &body)
{
    // readWritable looks just at the fields that are present, so a missing title has to be caught
    // here.
    if (!body.contains("title")) {
        return badRequest("缺少字段 title");
    }
    auto assignments = taskfields::readWritable(body);
    if (!assignments) {
        return assignments.error();
    }
    const std::string id = crypto::newId();
    const std::string now = timeutil::formatIso(env.clock.nowMs());
    db::Transaction tx(env.db);
    if (auto refs = checkReferences(env, userId, id, *assignments); !refs) {
        return refs.error();
    }
    syncCompletion(*assignments, "todo", now);
    std::string columns = "id, user_id, created_at, updated_at";
    std::string marks = "?, ?, ?, ?";
    std::vector<db::SqlValue> values {id, userId, now, now};
    // The default position is added only when the body brings none; otherwise the column would be
    // named twice in the INSERT.
    if (findAssignment(*assignments, "order") == nullptr) {
        columns += ", sort_order";
        marks += ", ?";
        values.emplace_back(nextOrder(env, userId));
    }
    // Columns, marks and values have to grow in the same order and number, as bindAll matches them
    // by position. Names come from the field table and values are bound, so no input becomes SQL
    // text.
    for (const auto &assignment : *assignments) {
        columns += std::string(", ") + assignment.field->column;
        marks += ", ?";
        values.push_back(assignment.value);
    }
    env.db.prepare("INSERT INTO tasks (" + columns + ") VALUES (" + marks + ")").bindAll(values).run();
    events::tasksChanged(env, userId, {id});
    tx.commit();
    return *find(env, userId, id);
}

Result<json::object> update(Env &env, const std::string &userId, const std::string &taskId, const json::object &body)
{
    auto assignments = taskfields::readWritable(body);
    if (!assignments) {
        return assignments.error();
    }
    db::Transaction tx(env.db);
    // Read inside the transaction, so that the state used for completedAt belongs to the same unit
    // of work as the update.
    const auto previousState = currentState(env, userId, taskId);
    if (!previousState) {
        return notFound(kNotFound);
    }
    if (auto refs = checkReferences(env, userId, taskId, *assignments); !refs) {
        return refs.error();
    }
    const std::string now = timeutil::formatIso(env.clock.nowMs());
    syncCompletion(*assignments, *previousState, now);
    // updated_at is set in any case, so a body without a writable field still counts as a change
    // and is announced.
    std::string sets = "updated_at = ?";
    std::vector<db::SqlValue> values {now};
    for (const auto &assignment : *assignments) {
        sets += std::string(", ") + assignment.field->column + " = ?";
        values.push_back(assignment.value);
    }
    // Last, to match the WHERE mark. The user needn't be tested again, since currentState found
    // the task under this user within the transaction.
    values.emplace_back(taskId);
    env.db.prepare("UPDATE tasks SET " + sets + " WHERE id = ?").bindAll(values).run();
    // What counts is that a date is present in the body, even if its value equals the stored one.
    const bool newTimes
        = findAssignment(*assignments, "startDate") != nullptr || findAssignment(*assignments, "dueDate") != nullptr;
    if (newTimes) {
        // New times: reminders fire again for them.
        env.db.prepare("UPDATE reminders SET triggered_at = NULL WHERE task_id = ?").bind(1, taskId).run();
    }
    if (newTimes || findAssignment(*assignments, "taskState") != nullptr) {
        reminders::rearm(env, taskId); // a reopened task's reminders wait no longer
    }
    events::tasksChanged(env, userId, {taskId});
    tx.commit();
    return *find(env, userId, taskId);
}

Status moveToTrash(Env &env, const std::string &userId, const std::string &taskId)
{
    db::Transaction tx(env.db);
    env.db
        .prepare("UPDATE tasks SET deleted_at = ?, updated_at = ? WHERE id = ? AND user_id = ? AND deleted_at IS NULL")
        .bind(1, timeutil::formatIso(env.clock.nowMs()))
        .bind(2, timeutil::formatIso(env.clock.nowMs()))
        .bind(3, taskId)
        .bind(4, userId)
        .run();
    // A task already in the trash doesn't match either, so a second call answers not found and
    // leaves the first deletion time alone.
    if (env.db.changes() == 0) {
        return notFound(kNotFound);
    }
    events::tasksChanged(env, userId, {taskId});
    tx.commit();
    return Ok {};
}

Result<json::object> restore(Env &env, const std::string &userId, const std::string &taskId)
{
    db::Transaction tx(env.db);
    env.db
        .prepare("UPDATE tasks SET deleted_at = NULL, updated_at = ? WHERE id = ? AND user_id = ? "
                 "AND deleted_at IS NOT NULL")
        .bind(1, timeutil::formatIso(env.clock.nowMs()))
        .bind(2, taskId)
        .bind(3, userId)
        .run();
    if (env.db.changes() == 0) {
        return notFound("回收站中没有这个任务");
    }
    reminders::rearm(env, taskId);
    events::tasksChanged(env, userId, {taskId});
    tx.commit();
    return *find(env, userId, taskId);
}

Status deletePermanently(Env &env, const std::string &userId, const std::string &taskId)
{
    // Trashed tasks are included so that the two refusals differ: unknown tasks are not found,
    // live ones are a bad request.
    const auto task = find(env, userId, taskId, true);
    if (!task) {
        return notFound(kNotFound);
    }
    if (task->at("deletedAt").is_null()) {
        // Only what the user already moved to the trash can be destroyed.
        return badRequest("只能永久删除回收站中的任务");
    }
    db::Transaction tx(env.db);
    // Its subtasks lose their parent and the tasks depending on it lose that dependency: they
    // change with it.
    std::vector<std::string> touched {taskId};
    {
        // Has to run before the delete, while the links can still be read. UNION drops duplicates,
        // so a subtask that also depends on this task is announced once.
        auto others = env.db.prepare("SELECT id FROM tasks WHERE parent_id = ? UNION "
                                     "SELECT task_id FROM task_dependencies WHERE depends_on_id = ?");
        others.bind(1, taskId).bind(2, taskId);
        while (others.step()) {
            touched.push_back(others.getText(0));
        }
    }
    env.db.prepare("DELETE FROM tasks WHERE id = ? AND user_id = ?").bind(1, taskId).bind(2, userId).run();
    events::tasksChanged(env, userId, std::move(touched));
    tx.commit();
    return Ok {};
}

} // namespace corvane::tasks
