/*
 * Accepts connections on a loopback port, reads one request from each, records it and lets the
 * handler answer. The serving thread polls in short steps so that it notices m_stopping, and
 * answers either itself or on a thread per connection. The record of requests and the list of held
 * descriptors are shared between threads under m_mutex. Stopping joins the threads first and
 * closes the descriptors after.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corvane::test {

namespace {

// How long stopping may wait for the accept loop to notice.
constexpr int kPollMs = 20;

// Keeps the length, so a position found in the lowered text is good in the original too. The
// unsigned char matters: std::tolower is undefined for negative values.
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
    // `wanted` stays at its largest value until the head is complete, so up to then only the 1 MiB
    // bound can end the loop.
    while (data.size() < wanted && data.size() < (1 << 20)) {
        pollfd ready {fd, POLLIN, 0};
        // The second is allowed for each wait, not for the request as a whole.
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
            // 15 is the length of "content-length:", and stoul skips the space after it. With the
            // head ending at 100 and a length of 5, wanted is 109; without the header the body
            // counts as empty.
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 15));
            wanted = headEnd + 4 + length;
        }
    }
    return data;
}

// MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with SIGPIPE.
void sendAll(int fd, std::string_view bytes)
{
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string statusLine(int status)
{
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
}

} // namespace

std::string LoopbackHttpServer::Request::header(std::string_view name) const
{
    // The leading line break ties the name to the start of a line, which also rules out the
    // request line.
    const auto at = lower(head).find("\r\n" + lower(std::string(name)) + ":");
    if (at == std::string::npos) {
        return {};
    }
    // The 3 covers the line break before the name and the colon after it: for "Host" the value is
    // looked for from at + 7.
    const auto start = head.find_first_not_of(' ', at + name.size() + 3);
    if (start == std::string::npos) {
        return {};
    }
    // The last header has no line break after it in `head`; the count is then huge and substr
    // takes the rest.
    return head.substr(start, head.find("\r\n", start) - start);
}

void LoopbackHttpServer::Answer::send(int status, std::string_view contentType, std::string_view body)
{
    sendAll(m_fd,
        statusLine(status) + "Content-Type: " + std::string(contentType) + "\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body));
}

void LoopbackHttpServer::Answer::start(int status, std::string_view contentType)
{
    sendAll(m_fd, statusLine(status) + "Content-Type: " + std::string(contentType) + "\r\nConnection: close\r\n\r\n");
}

void LoopbackHttpServer::Answer::write(std::string_view piece)
{
    sendAll(m_fd, piece);
}

bool LoopbackHttpServer::Answer::waitForHangUp(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char sink[256];
    while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
        pollfd ready {m_fd, POLLIN, 0};
        // Waiting at most kPollMs at a time lets a stopping server end this long before `timeout`.
        if (::poll(&ready, 1, kPollMs) <= 0) {
            continue;
        }
        // Bytes the client still sends are dropped; end of stream or an error counts as hanging
        // up.
        if (::recv(m_fd, sink, sizeof(sink), 0) <= 0) {
            return true;
        }
    }
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(std::string_view name, Handler handler, Connections connections)
    : m_handler(std::move(handler))
    , m_connections(connections)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
        }
        throw std::runtime_error("cannot start the " + std::string(name));
    }
    m_port = ntohs(address.sin_port);
    // Started last, because the thread uses the socket and the handler at once. The socket already
    // listens, so clients can connect as soon as the constructor returns.
    m_thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_stopping = true;
    // The serving thread goes first, as it alone adds to m_connectionThreads. Once those are
    // joined too, nothing else touches m_held, so it needs no lock here.
    m_thread.join();
    for (auto &thread : m_connectionThreads) {
        thread.join();
    }
    for (const int fd : m_held) {
        ::close(fd);
    }
    ::close(m_listenFd);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::serve()
{
    while (!m_stopping) {
        pollfd ready {m_listenFd, POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) <= 0) {
            continue;
        }
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        if (m_connections == Connections::Concurrent) {
            m_connectionThreads.emplace_back([this, fd] { answer(fd); });
        } else {
            // Answered on the serving thread, so the next connection waits until the handler
            // returns.
            answer(fd);
        }
    }
}

void LoopbackHttpServer::answer(int fd)
{
    const std::string data = readRequest(fd);
    const auto headEnd = data.find("\r\n\r\n");
    const auto lineEnd = data.find("\r\n");
    const auto firstSpace = data.find(' ');
    const auto secondSpace = firstSpace == std::string::npos ? firstSpace : data.find(' ', firstSpace + 1);
    // An empty read, or a first line without two spaces, is closed without being recorded or
    // handed on.
    if (headEnd == std::string::npos || secondSpace == std::string::npos || secondSpace > lineEnd) {
        ::close(fd);
        return;
    }
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4.
    Request request {data.substr(0, firstSpace), data.substr(firstSpace + 1, secondSpace - firstSpace - 1),
        data.substr(0, headEnd), data.substr(headEnd + 4)};
    {
        // Recorded before the handler runs, so a client that has its answer can count on the
        // request being listed. The lock ends with this block, leaving the handler free to wait or
        // to call requests().
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    Answer answer(fd, m_stopping);
    m_handler(request, answer);
    // A held descriptor stays open until the destructor closes it.
    if (answer.m_held) {
        std::lock_guard lock(m_mutex);
        m_held.push_back(fd);
    } else {
        ::close(fd);
    }
}

} // namespace corvane::test
