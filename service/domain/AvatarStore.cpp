/*
 * Keeps JPEG images under a name, in a database table when the database is PostgreSQL and as files
 * in the uploads directory otherwise. Each function makes that choice by itself with the same
 * test, so what save writes is found by exists and load as long as the database kind stays the
 * same.
 */
#include "domain/AvatarStore.h"

#include <fstream>
#include <sstream>

#include <sodium.h>

#include "db/Database.h"
#include "domain/Clock.h"
#include "domain/Time.h"

namespace corvane::avatarstore {

bool save(Env &env, const std::string &name, std::string_view jpeg)
{
    if (env.db.isPostgres()) {
        // sodium_bin2hex also writes a terminating NUL, hence the extra byte that pop_back
        // removes: 3 bytes need a buffer of 7 and leave 6 digits.
        std::string hex(jpeg.size() * 2 + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size());
        hex.pop_back();
        env.db.prepare("INSERT INTO avatars (name, content_type, data, created_at) VALUES (?, ?, decode(?, 'hex'), ?)")
            .bind(1, name)
            .bind(2, "image/jpeg")
            .bind(3, hex)
            .bind(4, timeutil::formatIso(env.clock.nowMs()))
            .run();
        return true;
    }
    std::error_code ec;
    // An error here is not checked on its own; without the directory the stream fails to open and
    // the write test below returns false.
    std::filesystem::create_directories(env.uploadsDir, ec);
    const auto path = env.uploadsDir / name;
    // Written under a temporary name and then renamed, so a reader never finds a partly written
    // file under the final name.
    const auto temporary = env.uploadsDir / (name + ".part");
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary);
        out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

bool exists(Env &env, const std::string &name)
{
    if (env.db.isPostgres()) {
        auto stmt = env.db.prepare("SELECT 1 FROM avatars WHERE name = ?");
        stmt.bind(1, name);
        return stmt.step();
    }
    return std::filesystem::exists(env.uploadsDir / name);
}

std::optional<std::string> load(Env &env, const std::string &name)
{
    if (env.db.isPostgres()) {
        auto stmt = env.db.prepare("SELECT encode(data, 'hex') FROM avatars WHERE name = ?");
        stmt.bind(1, name);
        if (!stmt.step()) {
            return std::nullopt;
        }
        const std::string_view hex = stmt.getView(0);
        std::string bytes(hex.size() / 2, '\0');
        std::size_t length = 0;
        // With no characters to ignore and no end pointer, decoding fails on any character that is
        // not a hex digit.
        if (sodium_hex2bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), hex.data(), hex.size(),
                nullptr, &length, nullptr)
            != 0) {
            return std::nullopt;
        }
        bytes.resize(length);
        return bytes;
    }
    std::ifstream in(env.uploadsDir / name, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace corvane::avatarstore
