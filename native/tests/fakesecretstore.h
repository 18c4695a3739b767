#pragma once

#include "core/secretstore.h"

#include <map>
#include <vector>

namespace corvane::testing {

// A credential store that answers only when told to, so tests can order and time the answers.
class FakeSecretStore : public SecretStore {
public:
    std::map<QString, QString> entries;
    std::optional<QString> failure;
    std::optional<QString> writeFailure; // reads still answer, as a keyring without a default collection does
    std::vector<Done> waiting; // answers held back until `answer()`
    int asked = 0;

    void read(const QString &key, Done done) override
    {
        ++asked;
        waiting.push_back([this, key, done](const Result &) {
            if (failure)
                return done({std::nullopt, failure});
            const auto it = entries.find(key);
            done({it == entries.end() ? std::nullopt : std::optional<QString>(it->second), std::nullopt});
        });
    }
    void write(const QString &key, const std::optional<QString> &value, Done done) override
    {
        ++asked;
        waiting.push_back([this, key, value, done](const Result &) {
            if (failure || writeFailure)
                return done({std::nullopt, failure ? failure : writeFailure});
            if (value)
                entries[key] = *value;
            else
                entries.erase(key);
            done({});
        });
    }
    void answer()
    {
        auto pending = std::move(waiting);
        for (auto &done : pending)
            done({});
    }
};

} // namespace corvane::testing
