#pragma once

#include <optional>
#include <string_view>

#include "domain/Env.h"
#include "http/HttpTypes.h"

namespace corvane::http {

// The "/" page and uploaded avatars under "/uploads/"; nothing else outside the API.
std::optional<HttpResponse> staticContent(Env &env, std::string_view path);

} // namespace corvane::http
