#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Seals secrets the service must give back later (the model providers' API keys) under the
// service's own key, which lives in a file beside the database and never in the database.
class SecretBox {
public:
    static constexpr std::size_t kKeyBytes = 32;

    // `key` holds kKeyBytes raw bytes.
    explicit SecretBox(std::string key);
    // A key for this process only: what is sealed with it cannot be opened after a restart.
    static SecretBox ephemeral();

    // "sb1:" and the hex of nonce, ciphertext and tag.
    std::string seal(std::string_view plain) const;
    // Nothing for text sealed under another key, or altered.
    std::optional<std::string> open(std::string_view sealed) const;

private:
    std::string m_key;
};

struct KeyFileResult {
    std::optional<std::string> key; // raw bytes
    std::string error; // when there is no key
};

// Reads the key (64 hex characters on the first line). A missing file is created with a new
// random key, readable by the owner only, when `createIfMissing`.
KeyFileResult loadKeyFile(const std::filesystem::path &path, bool createIfMissing);

} // namespace corvane
