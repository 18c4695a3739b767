#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::http {

// Transport-neutral request, so only the server translation unit sees Beast.
struct HttpRequest {
    std::string method;
    std::string target;
    std::string path;
    std::map<std::string, std::string> query;
    std::vector<std::pair<std::string, std::string>> headers; // names lower-case
    std::string body;
    std::string remoteAddress;
    // Set by the server when it could not read the request at all.
    std::optional<int> transportError;

    std::optional<std::string_view> header(std::string_view lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

} // namespace corvane::http
