#pragma once

#include <string>
#include <string_view>

#include "domain/kernel/Result.h"
#include "http/HttpTypes.h"

namespace corvane::http {

// The content of the form field `field` of a multipart/form-data request. The part's file
// name is ignored: stored names are always made by the service.
Result<std::string_view> multipartField(const HttpRequest &request, std::string_view field);

} // namespace corvane::http
