#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/kernel/Env.h"

namespace corvane::db {
class Database;
}

namespace corvane::avatarstore {

// Uploaded avatar images by their generated name: files beside an embedded SQLite database,
// rows of the shared database on PostgreSQL (so every instance serves every upload).
bool save(Env &env, const std::string &name, std::string_view jpeg);
// The database row of an avatar (PostgreSQL's avatars table), for save() and for moving an
// embedded database over.
void insertRow(db::Database &db, const std::string &name, const std::string &contentType, std::string_view bytes,
    const std::string &createdAt);
bool exists(Env &env, const std::string &name);
std::optional<std::string> load(Env &env, const std::string &name);

} // namespace corvane::avatarstore
