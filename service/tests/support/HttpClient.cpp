/*
 * Sends HTTP requests over a fresh blocking socket each time and splits the answer into status,
 * headers and body. The verb methods go through send(), which builds the request text, and raw(),
 * which writes the bytes and reads until the server closes. Reply then picks the fields of a JSON
 * envelope out of the parsed body, with fallbacks when they are absent.
 */
#include "support/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace corvane::test {

namespace json = boost::json;

std::string toJson(const json::value &value)
{
    return json::serialize(value);
}

// Gives -1 when the body is no JSON object or has no "code", so a missing code is not mistaken for
// 0.
int Reply::code() const
{
    return json.is_object() && json.as_object().contains("code") ? static_cast<int>(json.at("code").to_number<int>())
                                                                 : -1;
}

std::string Reply::message() const
{
    return json.is_object() && json.as_object().contains("message") ? std::string(json.at("message").as_string())
                                                                    : std::string();
}

// The reference leads into this Reply and lasts no longer than it does; the static null stands in
// when there is no "data".
const json::value &Reply::data() const
{
    static const json::value kNull;
    return json.is_object() && json.as_object().contains("data") ? json.at("data") : kNull;
}

// The comparison is exact, which works because raw() stores names in lower case. The first of
// several equal names wins, and "" means absent or empty.
std::string Reply::header(const std::string &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return {};
}

HttpClient::HttpClient(std::uint16_t port)
    : m_port(port)
{ }

Reply HttpClient::get(const std::string &target, const std::string &token) const
{
    return send("GET", target, "", token, {});
}

Reply HttpClient::del(const std::string &target, const std::string &token) const
{
    return send("DELETE", target, "", token, {});
}

Reply HttpClient::post(const std::string &target, const std::string &body, const std::string &token,
    const std::vector<std::pair<std::string, std::string>> &headers) const
{
    return send("POST", target, body, token, headers);
}

Reply HttpClient::patch(const std::string &target, const std::string &body, const std::string &token,
    const std::vector<std::pair<std::string, std::string>> &headers) const
{
    return send("PATCH", target, body, token, headers);
}

Reply HttpClient::send(const std::string &method, const std::string &target, const std::string &body,
    const std::string &token, std::vector<std::pair<std::string, std::string>> headers) const
{
    // A content type given by the caller, in whatever case, replaces the default; adding both
    // would send the header twice.
    const bool hasType = std::any_of(headers.begin(), headers.end(), [](const auto &header) {
        std::string name = header.first;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        return name == "content-type";
    });
    if (!hasType) {
        headers.emplace_back("Content-Type", "application/json");
    }
    if (!token.empty()) {
        headers.emplace_back("Authorization", "Bearer " + token);
    }
    // "Connection: close" matters: raw() reads until the connection ends, and would otherwise wait
    // on a server that keeps it open.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto &[name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return raw(request);
}

Reply HttpClient::raw(const std::string &bytes) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot connect to the test server");
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the tests.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break; // the server may close early (e.g. a body over the limit); read its answer anyway
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string response;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // 0 is the server's close and a negative value an error; both end the reading, and what
        // has arrived is still parsed.
        if (n <= 0) {
            break;
        }
        response.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    Reply reply;
    const auto headerEnd = response.find("\r\n\r\n");
    // The status code sits at offsets 9 to 11 ("HTTP/1.1 200"), so 12 bytes are the least that can
    // hold it. Anything shorter, or without the blank line, comes back with status 0.
    if (response.size() < 12 || headerEnd == std::string::npos) {
        return reply;
    }
    reply.status = std::stoi(response.substr(9, 3));
    std::size_t lineStart = response.find("\r\n") + 2;
    // headerEnd is also where the last header's own line break starts, so after that line
    // lineStart is headerEnd + 2 and the loop stops.
    while (lineStart < headerEnd) {
        const std::size_t lineEnd = response.find("\r\n", lineStart);
        const std::string line = response.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            reply.headers.emplace_back(name, line.substr(line.find_first_not_of(' ', colon + 1)));
        }
        lineStart = lineEnd + 2;
    }
    // Kept just as it came, with no transfer encoding undone.
    reply.rawBody = response.substr(headerEnd + 4);
    boost::system::error_code ec;
    // The error code overload does not throw on bad JSON; an empty body counts as an error too,
    // and so leaves json null.
    reply.json = json::parse(reply.rawBody, ec);
    if (ec) {
        reply.json = nullptr;
    }
    return reply;
}

} // namespace corvane::test
