#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::crypto {

// Call once before any other function here.
bool initialise();

// Random record id in UUID form (version 4).
std::string newId();
// Random opaque token: 32 bytes, base64url without padding.
std::string newToken();
// Six decimal digits, uniformly distributed.
std::string newNumericCode();
// Random lower-case hex text of 2 * bytes characters.
std::string randomHex(std::size_t bytes);

// Lower-case hex text of `bytes`, and back; fromHex() gives nothing for odd lengths or other characters.
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);

// One-way hash for tokens and codes at rest (BLAKE2b-256, hex).
std::string hashSecret(std::string_view secret);

// Argon2id in libsodium's self-describing format.
std::optional<std::string> hashPassword(std::string_view password);
bool verifyPassword(const std::string &hash, std::string_view password);

// Authenticated encryption under a key derived from `secret` (which is never stored), as hex
// text; open() gives nothing back for another secret or altered text.
std::string sealWithSecret(std::string_view secret, std::string_view plain);
std::optional<std::string> openWithSecret(std::string_view secret, std::string_view sealedHex);

bool equalConstantTime(std::string_view a, std::string_view b);

} // namespace corvane::crypto
