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
    QString m_service;
};

} // namespace corvane
