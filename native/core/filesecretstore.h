#pragma once

#include "nativelog.h"
#include "secretstore.h"

#include <map>

namespace corvane {

// Secrets in one JSON file that only its owner may read, for machines without a credential
// store. Every write replaces the file atomically with a fresh one of mode 0600. A file that
// is a symbolic link, not a regular file or not owned by this user is refused (logged once) and
// every request fails; a file that does not parse counts as empty.
class FileSecretStore : public SecretStore {
public:
    FileSecretStore(QString path, const NativeLog &log);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const std::optional<QString> &value, Done done) override;

    const QString &path() const { return m_path; }

private:
    // Loads the file once; the refusal's reason when it cannot be used.
    std::optional<QString> load();
    std::optional<QString> save(const std::map<QString, QString> &secrets) const;

    QString m_path;
    const NativeLog &m_log;
    bool m_loaded = false;
    std::optional<QString> m_refusal;
    std::map<QString, QString> m_secrets;
};

} // namespace corvane
