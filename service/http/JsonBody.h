#pragma once

#include <boost/json/object.hpp>

#include "domain/kernel/Result.h"
#include "http/HttpTypes.h"

namespace corvane::http {

inline constexpr std::size_t kMaxJsonBody = 1024 * 1024;
inline constexpr std::size_t kMaxJsonDepth = 32;

// The request body as a JSON object: an empty body is an empty object; anything that is not
// a JSON object sent as application/json is a 4xx naming the problem.
Result<boost::json::object> parseJsonBody(const HttpRequest &request);

} // namespace corvane::http
