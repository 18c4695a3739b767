/*
 * Wraps libsodium for identifiers, tokens, codes and hashes; initialise must succeed before the
 * rest is used. Random values come from the library's generator. Secrets that must be matched by
 * digest go through the fast hashSecret, while passwords go through the slow, salted pair
 * hashPassword and verifyPassword.
 */
#include "domain/Crypto.h"

#include <array>
#include <cstdio>

#include <sodium.h>

namespace corvane::crypto {

namespace {

// At least the OWASP minimum for Argon2id: 19 MiB, 2 iterations, 1 lane.
constexpr unsigned long long kPasswordOps = 2;
constexpr std::size_t kPasswordMemory = 19U * 1024U * 1024U;

std::string toHex(const unsigned char *data, std::size_t size)
{
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

} // namespace

bool initialise()
{
    // sodium_init returns 1 when the library is already set up, so calling this again still counts
    // as success.
    return sodium_init() >= 0;
}

std::string newId()
{
    std::array<unsigned char, 16> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    // Sets the version 4 and variant bits of a random UUID: a byte 0xFF becomes 0x4F here and 0xBF
    // on the next line.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = toHex(bytes.data(), bytes.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
        + hex.substr(20);
}

std::string newToken()
{
    std::array<unsigned char, 32> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    // The encoded length includes the terminating NUL: 32 bytes need 44 characters, and the resize
    // below leaves 43.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string newNumericCode()
{
    std::array<char, 8> buffer {};
    // Uniform over 0 to 999999 without modulo bias, and zero-padded, so 42 becomes "000042".
    std::snprintf(buffer.data(), buffer.size(), "%06u", randombytes_uniform(1000000U));
    return buffer.data();
}

std::string randomHex(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return toHex(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
}

// Unkeyed and unsalted: equal secrets give equal digests, 64 hex characters long.
std::string hashSecret(std::string_view secret)
{
    std::array<unsigned char, 32> digest {};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char *>(secret.data()),
        secret.size(), nullptr, 0);
    return toHex(digest.data(), digest.size());
}

// The result holds its own salt and cost settings, so hashing one password twice gives different
// strings. Nothing is returned when the computation fails, as when memory runs out.
std::optional<std::string> hashPassword(std::string_view password)
{
    std::array<char, crypto_pwhash_STRBYTES> out {};
    if (crypto_pwhash_str_alg(
            out.data(), password.data(), password.size(), kPasswordOps, kPasswordMemory, crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        return std::nullopt;
    }
    return std::string(out.data());
}

bool verifyPassword(const std::string &hash, std::string_view password)
{
    // The cost settings are read from the hash itself, so existing hashes still verify after the
    // constants above change.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    // sodium_memcmp compares a single length, so the sizes must be equal first; only the contents
    // are compared in constant time.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace corvane::crypto
