#pragma once

#include <string>
#include <string_view>

namespace corvane::http {

// Whether an Accept-Encoding value admits gzip (named, or "*", with a weight above zero).
bool acceptsGzip(std::string_view acceptEncoding);

// The gzip member of `data`; empty when compression fails.
std::string gzip(std::string_view data);

} // namespace corvane::http
