#include "fallbacksecretstore.h"

namespace corvane {

FallbackSecretStore::FallbackSecretStore(SecretStore &store, OnFallback onFallback)
    : m_store(store)
    , m_onFallback(std::move(onFallback))
{ }

void FallbackSecretStore::read(const QString &key, Done done)
{
    if (m_inMemory)
        return done(fromMemory(key));
    m_store.read(key, [this, key, done = std::move(done)](const Result &result) {
        if (!result.error)
            return done(result);
        fallBack(*result.error);
        done(fromMemory(key));
    });
}

void FallbackSecretStore::write(const QString &key, const std::optional<QString> &value, Done done)
{
    if (m_inMemory) {
        keep(key, value);
        return done({});
    }
    m_store.write(key, value, [this, key, value, done = std::move(done)](const Result &result) {
        if (result.error) {
            fallBack(*result.error);
            keep(key, value);
        }
        done({});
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
    if (value)
        m_memory[key] = *value;
    else
        m_memory.erase(key);
}

} // namespace corvane
