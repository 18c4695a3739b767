#include "fallbacksecretstore.h"

#include <memory>

namespace corvane {

namespace {
// On the backup an empty entry records a removal; anywhere else it is no secret either.
std::optional<QString> secretOf(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? value : std::nullopt;
}
} // namespace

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
    if (m_stage != Stage::Store || !m_backup)
        return readCurrent(key, std::move(done));
    m_backup->read(key, [this, key, done](const Result &backup) {
        // An unreadable backup holds nothing newer: the store is asked as if it were empty.
        if (!backup.error && backup.value && !m_known.contains(key))
            keep(key, secretOf(backup.value));
        if (m_known.contains(key))
            return done(fromMemory(key));
        readCurrent(key, done);
    });
}

void FallbackSecretStore::readCurrent(const QString &key, Done done)
{
    if (m_stage == Stage::Memory)
        return done(fromMemory(key));
    guard([key](SecretStore &store, Done reply) { store.read(key, std::move(reply)); },
        [this, key, done](Stage, const Result &result) {
            // A write that finished meanwhile holds the newer value.
            if (!m_known.contains(key))
                keep(key, secretOf(result.value));
            done(fromMemory(key));
        },
        [this, key, done] { read(key, done); });
}

void FallbackSecretStore::write(const QString &key, const std::optional<QString> &value, Done done)
{
    const std::uint64_t serial = ++m_lastWrite;
    m_latestWrite[key] = serial;
    writeAs(serial, key, secretOf(value), std::move(done));
}

void FallbackSecretStore::writeAs(
    std::uint64_t serial, const QString &key, const std::optional<QString> &secret, Done done)
{
    // A newer write of the key is under way: its value is the one to keep.
    if (m_latestWrite[key] != serial)
        return done({});
    if (m_stage == Stage::Memory) {
        keep(key, secret);
        return done({});
    }
    guard(
        [this, key, secret](SecretStore &store, Done reply) {
            // On the backup a removal stays as an empty entry, newer than the store's copy.
            const bool onBackup = &store == m_backup;
            store.write(key, onBackup && !secret ? std::optional<QString>(QString()) : secret, std::move(reply));
        },
        [this, serial, key, secret, done](Stage answeredBy, const Result &) {
            if (m_latestWrite[key] != serial)
                return done({});
            keep(key, secret);
            if (answeredBy == Stage::Store && m_backup)
                settleBackup(key, secret);
            done({});
        },
        [this, serial, key, secret, done] { writeAs(serial, key, secret, done); });
}

void FallbackSecretStore::settleBackup(const QString &key, const std::optional<QString> &secret)
{
    // While the store works the backup's older entry goes, so that it cannot outrank what the
    // store took; once on the backup, the backup takes the value too, as it is read first.
    std::optional<QString> entry;
    if (m_stage == Stage::Backup)
        entry = secret.value_or(QString());
    else if (m_stage != Stage::Store)
        return;
    m_backup->write(key, entry, [](const Result &) {
        // A backup that cannot be written cannot be read either: nothing of it outranks the store.
    });
}

void FallbackSecretStore::guard(const std::function<void(SecretStore &, Done)> &ask,
    std::function<void(Stage, const Result &)> answered, std::function<void()> unanswered)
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
                return answered(stage, result);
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
