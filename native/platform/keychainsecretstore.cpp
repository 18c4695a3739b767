#include "keychainsecretstore.h"

#include <qt6keychain/keychain.h>

namespace corvane {

namespace {
void startJob(QKeychain::Job *job, const QString &key, std::function<void(QKeychain::Job *)> onFinished)
{
    job->setAutoDelete(true);
    // Never fall back to a plain-text file when no credential store answers.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job,
        [onFinished = std::move(onFinished)](QKeychain::Job *done) { onFinished(done); });
    job->start();
}
} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{ }

void KeychainSecretStore::read(const QString &key, Done done)
{
    startJob(new QKeychain::ReadPasswordJob(m_service), key, [done](QKeychain::Job *job) {
        if (job->error() == QKeychain::EntryNotFound)
            return done({});
        if (job->error() != QKeychain::NoError)
            return done({std::nullopt, job->errorString()});
        done({static_cast<QKeychain::ReadPasswordJob *>(job)->textData(), std::nullopt});
    });
}

void KeychainSecretStore::write(const QString &key, const std::optional<QString> &value, Done done)
{
    const auto finish = [done](QKeychain::Job *job) {
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            return done({std::nullopt, job->errorString()});
        done({});
    };
    if (!value) {
        startJob(new QKeychain::DeletePasswordJob(m_service), key, finish);
        return;
    }
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(*value);
    startJob(job, key, finish);
}

} // namespace corvane
