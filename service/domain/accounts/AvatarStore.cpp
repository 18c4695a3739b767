/*
 * Keeps avatar images by name in one of two places. save(), exists() and load() each ask the
 * database for filesInDatabase and then work either on the avatars table or on uploadsDir, so a
 * name saved in one mode is not found in the other. Image bytes cross the database interface as
 * hex text in both directions.
 */
#include "domain/accounts/AvatarStore.h"

#include <fstream>
#include <sstream>

#include "db/Database.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Time.h"

namespace corvane::avatarstore {

bool save(Env &env, const std::string &name, std::string_view jpeg)
{
    if (env.db.capabilities().filesInDatabase) {
        insertRow(env.db, name, "image/jpeg", jpeg, timeutil::formatIso(env.clock.nowMs()));
        return true;
    }
    // The error is not looked at here: without the directory, opening the temporary file fails and
    // save() answers false.
    std::error_code ec;
    std::filesystem::create_directories(env.uploadsDir, ec);
    const auto path = env.uploadsDir / name;
    // Written under another name first, so that a reader of the final name does not meet a
    // half-written image.
    const auto temporary = env.uploadsDir / (name + ".part");
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    // The inner block has closed the stream by now. The rename replaces an existing file of that
    // name.
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

void insertRow(db::Database &db, const std::string &name, const std::string &contentType, std::string_view bytes,
    const std::string &createdAt)
{
    // Hex text in, bytea stored: parameters travel as text.
    db.prepare("INSERT INTO avatars (name, content_type, data, created_at) VALUES (?, ?, decode(?, 'hex'), ?)")
        .bind(1, name)
        .bind(2, contentType)
        .bind(3, crypto::toHex(bytes))
        .bind(4, createdAt)
        .run();
}

bool exists(Env &env, const std::string &name)
{
    if (env.db.capabilities().filesInDatabase) {
        auto stmt = env.db.prepare("SELECT 1 FROM avatars WHERE name = ?");
        stmt.bind(1, name);
        return stmt.step();
    }
    return std::filesystem::exists(env.uploadsDir / name);
}

std::optional<std::string> load(Env &env, const std::string &name)
{
    if (env.db.capabilities().filesInDatabase) {
        auto stmt = env.db.prepare("SELECT encode(data, 'hex') FROM avatars WHERE name = ?");
        stmt.bind(1, name);
        // A missing row gives nullopt, the same answer as a file that cannot be opened below.
        if (!stmt.step()) {
            return std::nullopt;
        }
        return crypto::fromHex(stmt.getView(0));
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
