/*
 * A blocking client for server-sent events, for tests that talk to a service on the loopback
 * address. The constructor connects, sends one request and reads the answer's head; whatever
 * follows stays in m_buffer, where next() cuts off one block at each blank line. Everything
 * received comes in through fill(), which takes an absolute deadline, so loops around it share one
 * time limit. A false from fill() means time ran out or the connection ended, and m_ended tells
 * which. Answers other than 200 are read into body instead of being treated as a stream.
 */
#include "support/EventStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <boost/json/parse.hpp>

namespace corvane::test {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "id: 7", "data: a" and "data: b" on three lines give id "7" and data "a\nb". Unknown fields are
// ignored.
SseBlock parseBlock(const std::string &text)
{
    SseBlock block;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line has no newline; min turns npos into the end of the text.
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(':');
        const std::string field = line.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        // Only one space belongs to the separator; further ones are part of the value.
        if (!value.empty() && value.front() == ' ') {
            value.erase(0, 1);
        }
        // A line that starts with a colon is a comment.
        if (field.empty()) {
            block.comment = value;
        } else if (field == "id") {
            block.id = value;
        } else if (field == "event") {
            block.event = value;
        } else if (field == "data") {
            block.data += (block.data.empty() ? "" : "\n") + value;
        } else if (field == "retry") {
            block.retry = value;
        }
    }
    return block;
}

} // namespace

// Data that is not JSON gives null instead of throwing, so it looks the same as a literal null.
boost::json::value SseBlock::json() const
{
    boost::system::error_code ec;
    auto value = boost::json::parse(data, ec);
    return ec ? boost::json::value(nullptr) : value;
}

// Throws if no connection can be made. A connection that brings no complete head within five
// seconds leaves status at 0 instead.
EventStream::EventStream(std::uint16_t port, const std::string &token, const Options &options)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) {
        throw std::runtime_error("cannot make a socket");
    }
    // Set before connect, because the window offered to the peer is settled from the handshake on.
    if (options.receiveBuffer > 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof(options.receiveBuffer));
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The destructor does not run when a constructor throws, so the socket is closed here by hand.
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(m_fd);
        throw std::runtime_error("cannot connect to the test server");
    }
    std::string request = (options.jsonBody ? "POST " : "GET ") + options.target
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    if (!token.empty()) {
        request += "Authorization: Bearer " + token + "\r\n";
    }
    if (options.lastEventId) {
        request += "Last-Event-ID: " + *options.lastEventId + "\r\n";
    }
    if (options.jsonBody) {
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(options.jsonBody->size())
            + "\r\n\r\n" + *options.jsonBody;
    } else {
        request += "\r\n";
    }
    ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (m_buffer.find("\r\n\r\n") == std::string::npos) {
        if (!fill(deadline)) {
            return; // status 0: no answer
        }
    }
    const auto headEnd = m_buffer.find("\r\n\r\n");
    const std::string head = m_buffer.substr(0, headEnd);
    // Drops the head and its blank line; any events that arrived with it stay for next().
    m_buffer.erase(0, headEnd + 4);
    // In "HTTP/1.1 200 OK" the code is the three characters from index 9.
    status = std::stoi(head.substr(9, 3));
    // Starts after the status line. Without any header lines, start lies past the end and the loop
    // does not run.
    for (std::size_t start = std::min(head.find("\r\n"), head.size()) + 2; start < head.size();) {
        const auto end = std::min(head.find("\r\n", start), head.size());
        const std::string line = head.substr(start, end - start);
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            // For a header with no value, min turns npos into the line's end and gives an empty
            // string.
            const auto value = std::min(line.find_first_not_of(' ', colon + 1), line.size());
            headers.emplace_back(lower(line.substr(0, colon)), line.substr(value));
        }
        start = end + 2;
    }
    if (status != 200) {
        // A refusal is an ordinary answer, and the connection may stay open after it.
        const std::size_t length = hasHeader("content-length") ? std::stoul(header("content-length")) : SIZE_MAX;
        while (m_buffer.size() < length && fill(deadline)) { }
        body = std::move(m_buffer);
        m_buffer.clear();
    }
}

EventStream::~EventStream()
{
    close();
}

void EventStream::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second close harmless, such as the destructor's, and lets fill() return false
        // from then on.
        m_fd = -1;
    }
}

// Expects a lower-case name, as names are stored that way, and returns the first match. An absent
// header and an empty one both give ""; hasHeader tells them apart.
std::string EventStream::header(const std::string &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return {};
}

bool EventStream::hasHeader(const std::string &lowerName) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &header) { return header.first == lowerName; });
}

// Waits for and appends one chunk of at most 16384 bytes, which may hold part of a block or
// several.
bool EventStream::fill(std::chrono::steady_clock::time_point deadline)
{
    if (m_ended || m_fd < 0) {
        return false;
    }
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable {m_fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char chunk[16384];
    const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
    // Zero is an orderly close and a negative value an error; either ends the stream for good.
    if (n <= 0) {
        m_ended = true;
        return false;
    }
    // Counts raw bytes, the answer's head included.
    received += static_cast<std::size_t>(n);
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Looks in the buffer before waiting, so blocks already received are returned even with a timeout
// of zero. A partial block stays buffered for the next call.
std::optional<SseBlock> EventStream::next(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = m_buffer.find("\n\n"); end != std::string::npos) {
            const std::string text = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 2);
            return parseBlock(text);
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

// Blocks of other events met on the way are dropped, so a later call cannot find them.
std::optional<SseBlock> EventStream::nextOf(const std::string &event, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline this becomes zero, which still lets next() hand out what is buffered.
        auto block = next(std::max(left, 0ms));
        if (!block || block->event == event) {
            return block;
        }
    }
}

// Returns everything up to and including "ready". If that does not come in time the result is
// empty, and the blocks read until then are lost.
std::vector<SseBlock> EventStream::untilReady(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<SseBlock> blocks;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto block = next(std::max(left, 0ms));
        if (!block) {
            return {};
        }
        blocks.push_back(*block);
        if (block->event == "ready") {
            return blocks;
        }
    }
}

// Throws away what arrives while waiting, so use it last. False means the connection was still
// open at the deadline.
bool EventStream::endsWithin(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
        m_buffer.clear();
    }
    return m_ended;
}

// Gives the unparsed rest, whether the stream ended or time ran out, and leaves the buffer empty.
std::string EventStream::readToEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) { }
    std::string rest;
    rest.swap(m_buffer);
    return rest;
}

std::vector<SseBlock> eventsOnly(const std::vector<SseBlock> &blocks)
{
    std::vector<SseBlock> out;
    for (const auto &block : blocks) {
        // Blocks without an event name, such as pure comments, are left out along with "ready".
        if (!block.event.empty() && block.event != "ready") {
            out.push_back(block);
        }
    }
    return out;
}

} // namespace corvane::test
