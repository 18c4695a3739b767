/*
 * Answers the client state commands by passing their arguments to the store and turning its
 * results into replies. A handler that takes arguments reads them all, stops if any was bad, and
 * only then calls the store. Store errors go through stateFailure; a successful write that really
 * changed something is broadcast before the reply is returned. The store has committed by then, so
 * a window that reloads on the event finds the new state.
 */
#include "commanddispatcher.h"

namespace corvane {

namespace {
const QString kChangedEvent = QStringLiteral("client-state:changed");
} // namespace

// Values are never logged: the signed-in user's record holds personal data.
CommandResult CommandDispatcher::stateFailure(const QString &command, const ClientStateError &error) const
{
    // A named field means the caller's input was at fault, so it is reported but not logged. An
    // empty key for `state_put`, for example, names `key` as the invalid argument. The strings go
    // in through a single arg() call, so a `%1` inside the message is not substituted again.
    if (!error.field.isEmpty())
        return CommandResult::failure(
            QStringLiteral("invalid args `%1` for command `%2`: %3").arg(error.field, command, error.message));
    m_log.warn(QStringLiteral("%1 failed: %2").arg(command, error.message));
    return CommandResult::failure(QStringLiteral("%1: %2").arg(command, error.message));
}

// Every window hears of a change, the one that made it too, so each can refresh what it shows.
void CommandDispatcher::announceStateChange(const QStringList &keys, bool queue)
{
    // The event carries the names of the changed keys and a queue flag, not the values, so a
    // listener has to fetch what it needs.
    m_shell.broadcast(kChangedEvent,
        QJsonObject {{QStringLiteral("keys"), QJsonArray::fromStringList(keys)}, {QStringLiteral("queue"), queue}});
}

CommandResult CommandDispatcher::stateLoad()
{
    const auto result = m_state.load();
    if (!result.ok())
        return stateFailure(QStringLiteral("state_load"), *result.error);
    return CommandResult::success(
        QJsonObject {{QStringLiteral("records"), result.value.records}, {QStringLiteral("queue"), result.value.queue}});
}

CommandResult CommandDispatcher::statePut(CommandArgs &args)
{
    const QString key = args.requiredString(QStringLiteral("key"));
    // Deleting takes an explicit null; a forgotten value must not erase the record.
    const QJsonValue value = args.requiredValue(QStringLiteral("value"));
    if (!args.ok())
        return CommandResult::failure(args.error());
    const auto result = m_state.put(key, value);
    if (!result.ok())
        return stateFailure(QStringLiteral("state_put"), *result.error);
    // False when the stored text was already equal, or when a null was put for an absent key;
    // neither is announced.
    if (result.value)
        announceStateChange({key}, false);
    return CommandResult::success();
}

CommandResult CommandDispatcher::stateCas(CommandArgs &args)
{
    const QString key = args.requiredString(QStringLiteral("key"));
    const QJsonValue expected = args.requiredValue(QStringLiteral("expected"));
    const QJsonValue value = args.requiredValue(QStringLiteral("value"));
    if (!args.ok())
        return CommandResult::failure(args.error());
    const auto result = m_state.compareAndSet(key, expected, value);
    if (!result.ok())
        return stateFailure(QStringLiteral("state_cas"), *result.error);
    if (result.value.changed)
        announceStateChange({key}, false);
    // A mismatch is still a successful command: `ok` is false and `value` holds what is stored
    // now, so the page can decide again.
    return CommandResult::success(
        QJsonObject {{QStringLiteral("ok"), result.value.ok}, {QStringLiteral("value"), result.value.current}});
}

CommandResult CommandDispatcher::queueAppend(CommandArgs &args)
{
    const QJsonObject entry = args.requiredObject(QStringLiteral("entry"));
    if (!args.ok())
        return CommandResult::failure(args.error());
    const auto result = m_state.append(entry);
    if (!result.ok())
        return stateFailure(QStringLiteral("queue_append"), *result.error);
    // An id that was already queued gives false: no event goes out, and the reply is a success
    // with `appended` false.
    if (result.value)
        announceStateChange({}, true);
    return CommandResult::success(QJsonObject {{QStringLiteral("appended"), result.value}});
}

CommandResult CommandDispatcher::queueApply(CommandArgs &args)
{
    const QJsonArray remove = args.optionalArray(QStringLiteral("remove"));
    const QJsonArray update = args.optionalArray(QStringLiteral("update"));
    const QJsonObject records = args.optionalObject(QStringLiteral("records"));
    if (!args.ok())
        return CommandResult::failure(args.error());
    QStringList removeIds;
    for (const QJsonValue &id : remove) {
        // Ids are checked before the store is called, so one that is not a string refuses the
        // whole command with nothing applied.
        if (!id.isString())
            return CommandResult::failure(
                QStringLiteral("invalid args `remove` for command `queue_apply`: expected an array of strings"));
        removeIds << id.toString();
    }
    const auto result = m_state.apply(removeIds, update, records);
    if (!result.ok())
        return stateFailure(QStringLiteral("queue_apply"), *result.error);
    if (result.value.changed())
        announceStateChange(result.value.keysChanged, result.value.queueChanged);
    return CommandResult::success();
}

} // namespace corvane
