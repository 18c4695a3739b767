#include "assistant/FakeOpenAi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <boost/json/serialize.hpp>

namespace corvane::test {

namespace {

constexpr int kPollMs = 20;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Head and body (by Content-Length), or "" when the peer sends nothing usable within a second.
std::string readRequest(int fd)
{
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted && data.size() < (1 << 20)) {
        pollfd ready {fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            return {};
        }
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return {};
        }
        data.append(buffer, static_cast<std::size_t>(n));
        const auto headEnd = data.find("\r\n\r\n");
        if (wanted == std::string::npos && headEnd != std::string::npos) {
            const auto at = lower(data.substr(0, headEnd)).find("content-length:");
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 15));
            wanted = headEnd + 4 + length;
        }
    }
    return data;
}

std::string headerValue(const std::string &head, const std::string &name)
{
    const auto at = lower(head).find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = head.find_first_not_of(' ', at + name.size() + 3);
    return head.substr(start, head.find("\r\n", start) - start);
}

} // namespace

FakeOpenAi::FakeOpenAi(Responder responder)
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
        throw std::runtime_error("cannot start the fake provider");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FakeOpenAi::~FakeOpenAi()
{
    m_stopping = true;
    m_thread.join();
    for (const int fd : m_held) {
        ::close(fd);
    }
    ::close(m_listenFd);
}

std::vector<FakeOpenAi::Request> FakeOpenAi::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> FakeOpenAi::deltas(const std::vector<std::string> &contents, bool finish)
{
    namespace json = boost::json;
    std::vector<std::string> pieces;
    for (const auto &content : contents) {
        const json::object chunk {{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"},
            {"choices",
                json::array {json::object {
                    {"index", 0}, {"delta", json::object {{"content", content}}}, {"finish_reason", nullptr}}}}};
        pieces.push_back("data: " + json::serialize(chunk) + "\n\n");
    }
    if (finish) {
        pieces.push_back(R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
                         "\n\ndata: [DONE]\n\n");
    }
    return pieces;
}

void FakeOpenAi::serve()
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

void FakeOpenAi::answer(int fd)
{
    const std::string data = readRequest(fd);
    const auto headEnd = data.find("\r\n\r\n");
    const auto firstSpace = data.find(' ');
    if (headEnd == std::string::npos || firstSpace == std::string::npos) {
        ::close(fd);
        return;
    }
    const std::string head = data.substr(0, headEnd);
    Request request {data.substr(firstSpace + 1, data.find(' ', firstSpace + 1) - firstSpace - 1),
        headerValue(head, "authorization"), data.substr(headEnd + 4)};
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const Script script = m_responder(request);
    if (script.silent) {
        m_held.push_back(fd); // held open, unanswered, until the fake stops
        return;
    }
    const std::string start = "HTTP/1.1 " + std::to_string(script.status)
        + " X\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    for (const auto &piece : script.pieces) {
        ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
}

} // namespace corvane::test
