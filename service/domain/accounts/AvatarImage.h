#pragma once

#include <string>
#include <string_view>

#include "domain/kernel/Result.h"

namespace corvane::avatar {

inline constexpr std::size_t kMaxUploadBytes = 5 * 1024 * 1024;
inline constexpr int kMaxPixels = 40'000'000;
inline constexpr int kOutputSize = 512;

bool initialiseImaging(const char *argv0);

// Recognises JPEG, PNG or WebP by content (never by name or declared type), refuses
// oversized images, and re-encodes to a JPEG of at most 512 x 512 without metadata.
Result<std::string> reencode(std::string_view bytes);

} // namespace corvane::avatar
