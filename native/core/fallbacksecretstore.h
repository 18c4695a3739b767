#pragma once

#include "secretstore.h"

#include <map>

namespace corvane {

// The credential store until it fails to answer, then this process's memory for the rest of
// the run: every window still shares what one of them stored, and nothing reaches the disk.
class FallbackSecretStore : public SecretStore {
public:
    using OnFallback = std::function<void(const QString &reason)>;

    FallbackSecretStore(SecretStore &store, OnFallback onFallback);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const std::optional<QString> &value, Done done) override;

    bool inMemory() const { return m_inMemory; }

private:
    void fallBack(const QString &reason);
    Result fromMemory(const QString &key) const;
    void keep(const QString &key, const std::optional<QString> &value);

    SecretStore &m_store;
    OnFallback m_onFallback;
    bool m_inMemory = false;
    std::map<QString, QString> m_memory;
};

} // namespace corvane
