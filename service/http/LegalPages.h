#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/kernel/Env.h"

namespace corvane::http {

// The terms ("/terms") and privacy ("/privacy") pages the sign-in dialog links to: the version
// the administrators put in force, else the built-in text.
std::optional<std::string> legalPage(Env &env, std::string_view path);

} // namespace corvane::http
