#pragma once

#include <boost/json/value.hpp>

#include "domain/kernel/Result.h"
#include "http/HttpTypes.h"

namespace corvane::http {

// The one place that turns a domain error kind into an HTTP status.
int statusFor(ErrorKind kind);

HttpResponse success(boost::json::value data);
// For data that is already JSON text.
HttpResponse successWithJsonText(std::string_view dataJson);
HttpResponse failure(const DomainError &error);
HttpResponse envelope(int status, int code, const std::string &message, const boost::json::value &data);

} // namespace corvane::http
