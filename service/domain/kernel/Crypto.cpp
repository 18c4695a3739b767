/*
 * Wraps libsodium for random ids, tokens and codes, one-way hashes, password hashes and sealed
 * text. Sealing derives a key from the caller's secret, then writes nonce, authentication tag and
 * ciphertext as one hex text, which opening takes apart in the same order. Nothing is kept here
 * between calls, but initialise() must have succeeded first.
 */
#include "domain/kernel/Crypto.h"

#include <array>
#include <cstdio>

#include <sodium.h>

namespace corvane::crypto {

namespace {

// At least the OWASP minimum for Argon2id: 19 MiB, 2 iterations, 1 lane.
constexpr unsigned long long kPasswordOps = 2;
constexpr std::size_t kPasswordMemory = 19U * 1024U * 1024U;

// The call is qualified because plain toHex would find this two-argument overload first and hide
// the public one.
std::string toHex(const unsigned char *data, std::size_t size)
{
    return crypto::toHex(std::string_view(reinterpret_cast<const char *>(data), size));
}

// Keyed, so it differs from hashSecret() of the same secret, which is what gets stored.
std::array<unsigned char, crypto_secretbox_KEYBYTES> sealingKey(std::string_view secret)
{
    // Part of the key derivation: changing this text changes every derived key, and text sealed
    // earlier no longer opens. The terminating NUL is left out of the hash.
    static constexpr unsigned char kContext[] = "corvane sealing key v1";
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key {};
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char *>(secret.data()), secret.size(),
        kContext, sizeof kContext - 1);
    return key;
}

} // namespace

bool initialise()
{
    // sodium_init() answers 1 when it already ran, so a repeated call still counts as success.
    return sodium_init() >= 0;
}

std::string newId()
{
    std::array<unsigned char, 16> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    // Puts the version, 4, in the high half of byte 6 (0xAB becomes 0x4B); the next line sets the
    // top two bits of byte 8 to the variant, 10 (0xFF becomes 0xBF).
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
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length includes a terminating NUL: 32 bytes need 44, of which 43 are text.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string newNumericCode()
{
    std::array<char, 8> buffer {};
    // Drawn from 0 to 999999 without modulo bias; the padding keeps leading zeros, so 42 gives
    // "000042".
    std::snprintf(buffer.data(), buffer.size(), "%06u", randombytes_uniform(1000000U));
    return buffer.data();
}

std::string toHex(std::string_view bytes)
{
    // One character more than the text, because sodium_bin2hex() also writes a NUL, dropped again
    // below.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    out.pop_back();
    return out;
}

std::optional<std::string> fromHex(std::string_view hex)
{
    std::string bytes(hex.size() / 2, '\0');
    std::size_t length = 0;
    // With no ignore set and no end pointer, sodium_hex2bin() fails on the first character that is
    // not a hex digit, separators included.
    if (hex.size() % 2 != 0
        || sodium_hex2bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), hex.data(), hex.size(),
               nullptr, &length, nullptr)
            != 0
        || length != bytes.size()) {
        return std::nullopt;
    }
    return bytes;
}

std::string randomHex(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return toHex(std::string_view(raw));
}

std::string hashSecret(std::string_view secret)
{
    // Neither keyed nor salted, so equal secrets give equal text and can be matched by their hash.
    std::array<unsigned char, 32> digest {};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char *>(secret.data()),
        secret.size(), nullptr, 0);
    return toHex(digest.data(), digest.size());
}

std::optional<std::string> hashPassword(std::string_view password)
{
    std::array<char, crypto_pwhash_STRBYTES> out {};
    // Fails mainly when the memory for Argon2id cannot be had. A fresh salt goes into each result,
    // so hashing a password twice gives different texts.
    if (crypto_pwhash_str_alg(
            out.data(), password.data(), password.size(), kPasswordOps, kPasswordMemory, crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        return std::nullopt;
    }
    return std::string(out.data());
}

bool verifyPassword(const std::string &hash, std::string_view password)
{
    // Cost and salt are read from the hash itself, so older hashes still verify after the
    // constants above change.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string sealWithSecret(std::string_view secret, std::string_view plain)
{
    const auto key = sealingKey(secret);
    // Nonce (24 bytes), tag (16), then ciphertext as long as the plain text: 5 bytes seal to 45,
    // or 90 hex characters.
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    // A nonce must not repeat under one key, so each call draws a new one.
    randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.data()),
        plain.size(), bytes, key.data());
    return toHex(bytes, out.size());
}

std::optional<std::string> openWithSecret(std::string_view secret, std::string_view sealedHex)
{
    const auto sealed = fromHex(sealedHex);
    // Without this check the subtraction for the plain length below would wrap around. Exactly 40
    // bytes is valid and opens to an empty text.
    if (!sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    const std::size_t length = sealed->size();
    const auto key = sealingKey(secret);
    const auto *bytes = reinterpret_cast<const unsigned char *>(sealed->data());
    std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), bytes + crypto_secretbox_NONCEBYTES,
            length - crypto_secretbox_NONCEBYTES, bytes, key.data())
        != 0) {
        return std::nullopt;
    }
    return plain;
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    // Sizes must match first, since sodium_memcmp() reads the same number of bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace corvane::crypto
