#pragma once

#include "secretstore.h"

#include <functional>
#include <map>
#include <set>

namespace corvane {

// The credential store until it fails to answer, then this process's memory for the rest of
// the run: every window still shares what one of them stored, and nothing reaches the disk.
// What the store answered or took this run is mirrored in memory and read from there, so a
// store that goes away mid-run does not end the session and is asked once per key.
// A store that stays silent (a locked keyring whose unlock prompt nobody sees or answers)
// counts as failing after `timeoutMs`; its late answer is ignored.
class FallbackSecretStore : public SecretStore {
public:
    using OnFallback = std::function<void(const QString &reason)>;
    using Schedule = std::function<void(int ms, std::function<void()> task)>;

    static constexpr int kDefaultTimeoutMs = 15000;

    FallbackSecretStore(
        SecretStore &store, OnFallback onFallback, Schedule schedule, int timeoutMs = kDefaultTimeoutMs);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const std::optional<QString> &value, Done done) override;

    bool inMemory() const { return m_inMemory; }

private:
    // Runs `ask` against the store; exactly one of `answered` (the store's result in time) or
    // `unanswered` (the store failed or stayed silent) runs, after the switch to memory.
    void guard(const std::function<void(Done)> &ask, std::function<void(const Result &)> answered,
        std::function<void()> unanswered);
    void fallBack(const QString &reason);
    Result fromMemory(const QString &key) const;
    void keep(const QString &key, const std::optional<QString> &value);

    SecretStore &m_store;
    OnFallback m_onFallback;
    Schedule m_schedule;
    int m_timeoutMs;
    bool m_inMemory = false;
    std::map<QString, QString> m_memory;
    std::set<QString> m_known; // keys whose current value (or absence) memory holds
};

} // namespace corvane
