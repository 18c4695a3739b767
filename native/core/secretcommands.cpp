/*
 * Carries out the commands that read and write secrets. Both handlers collect their arguments,
 * reject bad ones with an immediate reply, and otherwise pass the key to the secret store, whose
 * callback sends the reply.
 */
#include "commanddispatcher.h"

namespace corvane {

namespace {
// The error is looked at first. A missing entry is not an error: it succeeds with null, so the
// page can tell "no such secret" from "the store did not answer".
CommandResult fromSecretResult(const SecretStore::Result &result)
{
    if (result.error)
        return CommandResult::failure(*result.error);
    return CommandResult::success(result.value ? QJsonValue(*result.value) : QJsonValue(QJsonValue::Null));
}
} // namespace

// Secrets are never written to the native log, not even their keys' values.
void CommandDispatcher::readSecret(CommandArgs &args, const CommandReply &reply)
{
    const QString key = args.requiredString(QStringLiteral("key"));
    if (!args.ok())
        return reply(CommandResult::failure(args.error()));
    if (!isValidSecretKey(key))
        return reply(CommandResult::failure(QStringLiteral("invalid args `key` for command `read_secret`: bad key")));
    // The reply is captured by copy because the store may call back after this method has
    // returned.
    m_secrets.read(key, [reply](const SecretStore::Result &result) { reply(fromSecretResult(result)); });
}

void CommandDispatcher::writeSecret(CommandArgs &args, const CommandReply &reply)
{
    const QString key = args.requiredString(QStringLiteral("key"));
    // Leaving the value out is legal and makes the store delete the entry, so there is no separate
    // delete command here.
    const std::optional<QString> value = args.optionalString(QStringLiteral("value"));
    if (!args.ok())
        return reply(CommandResult::failure(args.error()));
    if (!isValidSecretKey(key))
        return reply(CommandResult::failure(QStringLiteral("invalid args `key` for command `write_secret`: bad key")));
    m_secrets.write(key, value, [reply](const SecretStore::Result &result) {
        reply(result.error ? CommandResult::failure(*result.error) : CommandResult::success());
    });
}

} // namespace corvane
