#include "fallbacksecretstore.h"

#include <memory>

namespace corvane {

FallbackSecretStore::FallbackSecretStore(
    SecretStore &store, SecretStore *backup, OnFallback onFallback, Schedule schedule, int timeoutMs)
    : m_store(store)
    , m_backup(backup)
    , m_onFallback(std::move(onFallback))
    , m_schedule(std::move(schedule))
    , m_timeoutMs(timeoutMs)
{ }

void FallbackSecretStore::read(const QString &key, Done done)
{
    // Every request of every window reads the token; a store is asked once per key a run.
    if (m_stage == Stage::Memory || m_known.contains(key))
        return done(fromMemory(key));
    guard([key](SecretStore &store, Done reply) { store.read(key, std::move(reply)); },
        [this, key, done](const Result &result) {
            // A write that finished meanwhile holds the newer value.
            if (!m_known.contains(key))
                keep(key, result.value);
            done(fromMemory(key));
        },
        [this, key, done] { read(key, done); });
}

void FallbackSecretStore::write(const QString &key, const std::optional<QString> &value, Done done)
{
    if (m_stage == Stage::Memory) {
        keep(key, value);
        return done({});
    }
    guard([key, value](SecretStore &store, Done reply) { store.write(key, value, std::move(reply)); },
        [this, key, value, done](const Result &) {
            keep(key, value);
            done({});
        },
        [this, key, value, done] { write(key, value, done); });
}

void FallbackSecretStore::guard(const std::function<void(SecretStore &, Done)> &ask,
    std::function<void(const Result &)> answered, std::function<void()> unanswered)
{
    const Stage stage = m_stage;
    auto settled = std::make_shared<bool>(false);
    // The backup is a local file that answers at once; only the credential store can hang.
    if (stage == Stage::Store && m_schedule) {
        m_schedule(m_timeoutMs, [this, settled, unanswered] {
            if (*settled)
                return;
            *settled = true;
            fallBack(Stage::Store, QStringLiteral("no answer within %1 s").arg(m_timeoutMs / 1000.0));
            unanswered();
        });
    }
    ask(stage == Stage::Store ? m_store : *m_backup,
        [this, stage, settled, answered = std::move(answered), unanswered](const Result &result) {
            if (*settled)
                return; // too late: the next stage has answered already
            *settled = true;
            if (!result.error)
                return answered(result);
            fallBack(stage, *result.error);
            unanswered();
        });
}

void FallbackSecretStore::fallBack(Stage from, const QString &reason)
{
    if (m_stage != from)
        return; // another request moved on already
    m_stage = from == Stage::Store && m_backup ? Stage::Backup : Stage::Memory;
    if (m_onFallback)
        m_onFallback(m_stage == Stage::Backup ? Fallback::ToBackup : Fallback::ToMemory, reason);
}

SecretStore::Result FallbackSecretStore::fromMemory(const QString &key) const
{
    const auto it = m_memory.find(key);
    return {it == m_memory.end() ? std::nullopt : std::optional<QString>(it->second), std::nullopt};
}

void FallbackSecretStore::keep(const QString &key, const std::optional<QString> &value)
{
    m_known.insert(key);
    if (value)
        m_memory[key] = *value;
    else
        m_memory.erase(key);
}

} // namespace corvane
