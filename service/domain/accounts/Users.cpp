/*
 * Reads and edits a user's own profile and takes in avatar images. Setting an uploaded avatar
 * takes two calls: `storeAvatar` saves the image and answers its path, then `update` receives that
 * path, checks that the file exists and writes it to the user's row. `isUploadName` ties the two
 * together, since it must accept the names `storeAvatar` makes.
 */
#include "domain/accounts/Users.h"

#include <algorithm>
#include <fstream>

#include "db/Database.h"
#include "domain/accounts/Accounts.h"
#include "domain/accounts/AvatarImage.h"
#include "domain/accounts/AvatarStore.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Crypto.h"
#include "domain/kernel/Fields.h"
#include "domain/kernel/Time.h"

namespace corvane::users {

namespace json = boost::json;

namespace {

constexpr std::string_view kUploadPrefix = "/uploads/";
constexpr std::size_t kMaxEmojiChars = 16;
constexpr std::size_t kMaxUrlBytes = 2048;

// Refuses quotes, angle brackets, backslashes and spaces besides control characters, because these
// could break out of the markup or attribute an avatar text is placed in.
bool hasUnsafeChars(std::string_view text)
{
    return fields::hasControlChars(text, fields::Lines::Single) || std::any_of(text.begin(), text.end(), [](char c) {
        return c == '"' || c == '<' || c == '>' || c == '\\' || c == ' ';
    });
}

// An avatar is one of: an emoji-like short text, a path to one of our uploads, an http(s) URL.
Result<std::optional<std::string>> checkAvatar(Env &env, const json::value &value)
{
    // A successful result holding an empty optional means "clear the avatar", which differs from
    // an error.
    if (value.is_null() || (value.is_string() && value.get_string().empty())) {
        return std::optional<std::string>();
    }
    if (!value.is_string()) {
        return fields::wrongType("avatar", "字符串");
    }
    const std::string text(value.get_string());
    if (text.starts_with(kUploadPrefix)) {
        const std::string name = text.substr(kUploadPrefix.size());
        // The name's form is tested before the store is asked, so a name with a slash or ".."
        // never reaches `avatarstore::exists`.
        if (!isUploadName(name) || !avatarstore::exists(env, name)) {
            return badRequest("头像文件不存在");
        }
        return std::optional(text);
    }
    if (text.starts_with("https://") || text.starts_with("http://")) {
        if (!isAcceptableAvatarUrl(text)) {
            return badRequest("头像地址无效");
        }
        return std::optional(text);
    }
    // A slash or dot marks a mistyped path or an address without a scheme, which would otherwise
    // pass as a short text.
    const bool looksLikePath = text.find('/') != std::string::npos || text.find('.') != std::string::npos;
    if (looksLikePath || fields::countChars(text) > kMaxEmojiChars || hasUnsafeChars(text)) {
        return badRequest("头像必须是表情、上传的图片或 http(s) 地址");
    }
    return std::optional(text);
}

} // namespace

bool isAcceptableAvatarUrl(std::string_view url)
{
    return (url.starts_with("https://") || url.starts_with("http://")) && url.size() <= kMaxUrlBytes
        && !hasUnsafeChars(url);
}

bool isUploadName(std::string_view name)
{
    constexpr std::size_t kHexChars = 32;
    // The length, 32 + 4 = 36, is compared first; `substr` and the iterator range below rely on it
    // for shorter names.
    return name.size() == kHexChars + 4 && name.substr(kHexChars) == ".jpg"
        && std::all_of(name.begin(), name.begin() + kHexChars,
            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<json::object> me(Env &env, const std::string &userId)
{
    auto user = accounts::userRecord(env, userId);
    if (!user) {
        return unauthorized("登录已过期，请重新登录");
    }
    return *user;
}

Result<json::object> update(Env &env, const std::string &userId, const json::object &body)
{
    // Both fields are checked before either is written, so a bad avatar leaves the nickname
    // unchanged too.
    std::optional<std::string> nickname;
    if (const json::value *value = body.if_contains("nickname"); value != nullptr) {
        auto text = fields::requireString(body, "nickname", 1, 20);
        if (!text) {
            return text.error();
        }
        // A nickname made only of spaces can satisfy the length limits, so it needs its own test.
        if (fields::isBlank(*text)) {
            return badRequest("昵称不能为空");
        }
        nickname = *text;
    }
    // The outer optional says whether the body has `avatar` at all; the inner one is empty when
    // the column is to become NULL.
    std::optional<std::optional<std::string>> avatar;
    if (const json::value *value = body.if_contains("avatar"); value != nullptr) {
        auto checked = checkAvatar(env, *value);
        if (!checked) {
            return checked.error();
        }
        avatar = *checked;
    }
    const std::string now = timeutil::formatIso(env.clock.nowMs());
    if (nickname) {
        env.db.prepare("UPDATE users SET nickname = ?, updated_at = ? WHERE id = ?")
            .bind(1, *nickname)
            .bind(2, now)
            .bind(3, userId)
            .run();
    }
    if (avatar) {
        env.db.prepare("UPDATE users SET avatar = ?, updated_at = ? WHERE id = ?")
            .bind(1, *avatar)
            .bind(2, now)
            .bind(3, userId)
            .run();
    }
    // If no user has this id, the updates match no row and `me` answers with the unauthorized
    // error.
    return me(env, userId);
}

Result<json::object> storeAvatar(Env &env, std::string_view imageBytes)
{
    auto encoded = avatar::reencode(imageBytes);
    if (!encoded) {
        return encoded.error();
    }
    // `randomHex(16)` has to yield 32 lowercase hex digits, or `isUploadName` would later refuse
    // the stored file.
    const std::string name = crypto::randomHex(16) + ".jpg";
    if (!avatarstore::save(env, name, *encoded)) {
        return DomainError {ErrorKind::Internal, "头像保存失败"};
    }
    return json::object {{"avatarUrl", std::string(kUploadPrefix) + name}};
}

} // namespace corvane::users
