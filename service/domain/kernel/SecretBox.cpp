/*
 * Encrypts and authenticates secrets with libsodium's secretbox under one 32-byte key, and reads
 * that key from a file or creates it there. seal puts nonce, tag and ciphertext into one buffer
 * and hex-encodes it behind a prefix; open takes the same steps backwards and answers nullopt
 * whichever of them fails. loadKeyFile returns raw bytes, the form the constructor expects.
 */
#include "domain/kernel/SecretBox.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <sodium.h>

#include "domain/kernel/Crypto.h"

namespace corvane {

namespace {

// Stored values carry this marker, so changing it makes them unopenable.
constexpr std::string_view kPrefix = "sb1:";

} // namespace

SecretBox::SecretBox(std::string key)
    : m_key(std::move(key))
{
    if (m_key.size() != kKeyBytes) {
        throw std::invalid_argument("secret key must be 32 bytes");
    }
}

SecretBox SecretBox::ephemeral()
{
    std::string key(kKeyBytes, '\0');
    randombytes_buf(key.data(), key.size());
    return SecretBox(std::move(key));
}

std::string SecretBox::seal(std::string_view plain) const
{
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    // A fresh nonce per call is essential: repeating one under the same key breaks the encryption.
    // It also means equal texts seal differently, so sealed values cannot be compared.
    randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.data()),
        plain.size(), bytes, reinterpret_cast<const unsigned char *>(m_key.data()));
    return std::string(kPrefix) + crypto::toHex(out);
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const
{
    if (!sealed.starts_with(kPrefix)) {
        return std::nullopt;
    }
    const auto bytes = crypto::fromHex(sealed.substr(kPrefix.size()));
    // Must come before the subtraction below, which would wrap around on shorter input. Exactly
    // nonce plus tag is valid: an empty text.
    if (!bytes || bytes->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    const auto *raw = reinterpret_cast<const unsigned char *>(bytes->data());
    std::string plain(bytes->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), raw + crypto_secretbox_NONCEBYTES,
            bytes->size() - crypto_secretbox_NONCEBYTES, raw, reinterpret_cast<const unsigned char *>(m_key.data()))
        != 0) {
        return std::nullopt;
    }
    return plain;
}

KeyFileResult loadKeyFile(const std::filesystem::path &path, bool createIfMissing)
{
    if (createIfMissing && !std::filesystem::exists(path)) {
        std::string key(SecretBox::kKeyBytes, '\0');
        randombytes_buf(key.data(), key.size());
        const std::string line = crypto::toHex(key) + "\n";
        // O_EXCL: never overwrite a key that appeared meanwhile; 0600 from the start, not chmod later.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return {std::nullopt, "cannot create the secret key file " + path.string()};
        }
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        // A partial file has to go: the next call would find it existing, try to read it and fail
        // instead of creating a key.
        if (!written || !synced) {
            std::filesystem::remove(path);
            return {std::nullopt, "cannot write the secret key file " + path.string()};
        }
        return {std::move(key), ""};
    }
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {std::nullopt, "cannot read the secret key file " + path.string()};
    }
    // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased
    // and the length check refuses it.
    line.erase(line.find_last_not_of(" \t\r") + 1);
    auto key = line.size() == SecretBox::kKeyBytes * 2 ? crypto::fromHex(line) : std::nullopt;
    if (!key) {
        return {std::nullopt, "the secret key file " + path.string() + " must hold 64 hex characters"};
    }
    return {std::move(key), ""};
}

} // namespace corvane
