#include "http/HttpTypes.h"

namespace corvane::http {

std::optional<std::string_view> HttpRequest::header(std::string_view lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

} // namespace corvane::http
