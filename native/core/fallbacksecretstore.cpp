#include "fallbacksecretstore.h"

#include <memory>

namespace corvane {

FallbackSecretStore::FallbackSecretStore(SecretStore &store, OnFallback onFallback, Schedule schedule, int timeoutMs)
    : m_store(store)
    , m_onFallback(std::move(onFallback))
    , m_schedule(std::move(schedule))
    , m_timeoutMs(timeoutMs)
{ }

void FallbackSecretStore::read(const QString &key, Done done)
{
    // Every request of every window reads the token; the store is asked once per key a run.
    if (m_inMemory || m_known.contains(key))
        return done(fromMemory(key));
    guard([this, key](Done reply) { m_store.read(key, std::move(reply)); },
        [this, key, done](const Result &result) {
            // A write that finished meanwhile holds the newer value.
            if (!m_known.contains(key))
                keep(key, result.value);
            done(fromMemory(key));
        },
        [this, key, done] { done(fromMemory(key)); });
}

void FallbackSecretStore::write(const QString &key, const std::optional<QString> &value, Done done)
{
    if (m_inMemory) {
        keep(key, value);
        return done({});
    }
    guard([this, key, value](Done reply) { m_store.write(key, value, std::move(reply)); },
        [this, key, value, done](const Result &) {
            keep(key, value);
            done({});
        },
        [this, key, value, done] {
            keep(key, value);
            done({});
        });
}

void FallbackSecretStore::guard(const std::function<void(Done)> &ask, std::function<void(const Result &)> answered,
    std::function<void()> unanswered)
{
    auto settled = std::make_shared<bool>(false);
    if (m_schedule) {
        m_schedule(m_timeoutMs, [this, settled, unanswered] {
            if (*settled)
                return;
            *settled = true;
            fallBack(QStringLiteral("no answer within %1 s").arg(m_timeoutMs / 1000.0));
            unanswered();
        });
    }
    ask([this, settled, answered = std::move(answered), unanswered](const Result &result) {
        if (*settled)
            return; // too late: memory has answered already
        *settled = true;
        if (!result.error)
            return answered(result);
        fallBack(*result.error);
        unanswered();
    });
}

void FallbackSecretStore::fallBack(const QString &reason)
{
    if (m_inMemory)
        return;
    m_inMemory = true;
    if (m_onFallback)
        m_onFallback(reason);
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
