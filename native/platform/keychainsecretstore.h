#pragma once

#include "core/secretstore.h"

namespace corvane {

// Secrets in the system credential store (Keychain on macOS, Secret Service on Linux).
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const std::optional<QString> &value, Done done) override;

private:
    // Why no store can answer, found once without asking it: without a session bus or a
    // Secret Service on it a request would only time out.
    const std::optional<QString> &unavailable();

    QString m_service;
    bool m_checked = false;
    std::optional<QString> m_unavailable;
};

} // namespace corvane
