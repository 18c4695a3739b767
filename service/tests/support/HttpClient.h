#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace corvane::test {

std::string toJson(const boost::json::value &value);

struct Reply {
    int status = 0;
    std::string rawBody;
    boost::json::value json; // null when the body is not JSON
    std::vector<std::pair<std::string, std::string>> headers;

    int code() const; // the envelope's code
    std::string message() const; // the envelope's message
    const boost::json::value &data() const; // the envelope's data
    std::string header(const std::string &lowerName) const;
};

// A deliberately plain HTTP/1.1 client over a POSIX socket, one connection per request,
// so tests can also send bytes no well-behaved client would.
class HttpClient {
public:
    explicit HttpClient(std::uint16_t port);

    Reply get(const std::string &target, const std::string &token = "") const;
    Reply del(const std::string &target, const std::string &token = "") const;
    Reply post(const std::string &target, const std::string &body, const std::string &token = "",
        const std::vector<std::pair<std::string, std::string>> &headers = {}) const;
    Reply patch(const std::string &target, const std::string &body, const std::string &token = "",
        const std::vector<std::pair<std::string, std::string>> &headers = {}) const;
    Reply send(const std::string &method, const std::string &target, const std::string &body, const std::string &token,
        std::vector<std::pair<std::string, std::string>> headers) const;
    // Sends exactly these bytes and parses whatever comes back.
    Reply raw(const std::string &bytes) const;

private:
    std::uint16_t m_port;
};

} // namespace corvane::test
