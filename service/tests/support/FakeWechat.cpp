#include "support/FakeWechat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <boost/url/parse.hpp>

namespace corvane::test {

namespace {

constexpr int kPollMs = 20;

// The request head, or "" when the peer sends nothing usable within a second.
std::string readHead(int fd)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd ready {fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            return {};
        }
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return {};
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

} // namespace

FakeWechat::FakeWechat(Responder responder)
    : m_responder(std::move(responder))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("cannot start the fake WeChat server");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FakeWechat::~FakeWechat()
{
    m_stopping = true;
    m_thread.join();
    for (const int fd : m_unanswered) {
        ::close(fd);
    }
    ::close(m_listenFd);
}

std::vector<FakeWechat::Request> FakeWechat::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeWechat::serve()
{
    while (!m_stopping) {
        pollfd ready {m_listenFd, POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) <= 0) {
            continue;
        }
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd >= 0) {
            answer(fd);
        }
    }
}

void FakeWechat::answer(int fd)
{
    const std::string head = readHead(fd);
    const auto firstSpace = head.find(' ');
    const auto secondSpace = head.find(' ', firstSpace + 1);
    // Kept alive here: the parsed view points into it.
    const std::string targetText = firstSpace == std::string::npos || secondSpace == std::string::npos
        ? std::string()
        : head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const auto target = boost::urls::parse_origin_form(targetText);
    if (!target) {
        ::close(fd);
        return;
    }
    Request request {std::string(target->path()), {}};
    for (const auto &param : target->params()) {
        request.query.emplace(param.key, param.value);
    }
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const auto body = m_responder(request);
    if (!body) {
        m_unanswered.push_back(fd); // held open, unanswered, until the fake stops
        return;
    }
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n" + *body;
    ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    ::close(fd);
}

} // namespace corvane::test
