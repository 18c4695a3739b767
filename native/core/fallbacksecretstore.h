#pragma once

#include "secretstore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace corvane {

// The credential store until it fails to answer, then the backup store (a file only its owner
// reads), then, should that fail too, this process's memory for the rest of the run. Every
// window shares what one of them stored. What a store answered or took this run is mirrored in
// memory and read from there, so a store that goes away mid-run does not end the session and is
// asked once per key. A credential store that stays silent (a locked keyring whose unlock prompt
// nobody sees or answers) counts as failing after `timeoutMs`; its late answer is ignored.
//
// A backup entry is newer than the store's: it is written only when the store failed, and goes
// when the store takes a later write. So a key is read from the backup first and the store is
// asked only when the backup has none; else a store that answers reads but refuses writes (a
// keyring without a default collection) hides the tokens kept in the file. A removal on the
// backup stays there as an empty entry, so the store's older value cannot come back; an empty
// value therefore counts as none.
class FallbackSecretStore : public SecretStore {
public:
    enum class Fallback { ToBackup, ToMemory };
    using OnFallback = std::function<void(Fallback to, const QString &reason)>;
    using Schedule = std::function<void(int ms, std::function<void()> task)>;

    static constexpr int kDefaultTimeoutMs = 15000;

    // `backup` may be null: memory follows the credential store directly.
    FallbackSecretStore(SecretStore &store, SecretStore *backup, OnFallback onFallback, Schedule schedule,
        int timeoutMs = kDefaultTimeoutMs);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const std::optional<QString> &value, Done done) override;

    bool inMemory() const { return m_stage == Stage::Memory; }
    bool onBackup() const { return m_stage == Stage::Backup; }

private:
    enum class Stage { Store, Backup, Memory };

    // Runs `ask` against the current store; exactly one of `answered` (its result in time, and
    // the stage that gave it) or `unanswered` (it failed or stayed silent) runs, the latter after
    // moving to the next stage.
    void guard(const std::function<void(SecretStore &, Done)> &ask, std::function<void(Stage, const Result &)> answered,
        std::function<void()> unanswered);
    void readCurrent(const QString &key, Done done);
    void writeAs(std::uint64_t serial, const QString &key, const std::optional<QString> &secret, Done done);
    void settleBackup(const QString &key, const std::optional<QString> &secret);
    void fallBack(Stage from, const QString &reason);
    Result fromMemory(const QString &key) const;
    void keep(const QString &key, const std::optional<QString> &value);

    SecretStore &m_store;
    SecretStore *m_backup;
    OnFallback m_onFallback;
    Schedule m_schedule;
    int m_timeoutMs;
    Stage m_stage = Stage::Store;
    std::map<QString, QString> m_memory;
    std::set<QString> m_known; // keys whose current value (or absence) memory holds
    std::uint64_t m_lastWrite = 0;
    std::map<QString, std::uint64_t> m_latestWrite; // per key, the write whose value counts
};

} // namespace corvane
