#pragma once

#include <string_view>

namespace corvane::http {

// web/public/desktop-callback.html as it was at build time.
std::string_view callbackPage();

} // namespace corvane::http
