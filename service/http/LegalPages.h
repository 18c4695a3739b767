#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::http {

// The terms ("/terms") and privacy ("/privacy") pages the sign-in dialog links to.
std::optional<std::string> legalPage(std::string_view path);

} // namespace corvane::http
