#pragma once

#include <string_view>

namespace corvane::http {

// docs/openapi.json as it was at build time.
std::string_view openApiDocument();

} // namespace corvane::http
