#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// The operating system's credential store.
class SecretStore {
public:
    struct Result {
        std::optional<QString> value; // absent: no such entry
        std::optional<QString> error; // the store did not answer
    };
    using Done = std::function<void(const Result &)>;

    virtual ~SecretStore() = default;
    virtual void read(const QString &key, Done done) = 0;
    // An absent value deletes the entry.
    virtual void write(const QString &key, const std::optional<QString> &value, Done done) = 0;
};

// Keys are short names, never paths or free text.
bool isValidSecretKey(const QString &key);

} // namespace corvane
