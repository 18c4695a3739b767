#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/TestServer.h"

namespace corvane::test {

// A real mail server for the tests: Debian's Exim (exim4-daemon-light), started by the test on
// a free loopback port and stopped with it, as an unprivileged user ("nobody" when the tests run
// as root), delivering every recipient into one maildir under a temporary directory. It offers no
// 8BITMIME and no STARTTLS.
//
// The listening socket is bound here and handed to Exim (inetd wait mode), so no other process
// can take the port in between; until start() it is bound without listening, and connections
// are refused. Recipients with the local part "refused" are refused for good (550); while
// refuseForNow() is on, every recipient is refused for now (451).
class EximServer {
public:
    EximServer();
    ~EximServer();
    EximServer(const EximServer &) = delete;
    EximServer &operator=(const EximServer &) = delete;

    void start();
    std::uint16_t port() const { return m_port; }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
    void refuseForNow(bool on);

    // The messages delivered to a local part so far, oldest first, as stored (with Return-path).
    std::vector<std::string> messagesFor(const std::string &localPart) const;
    // Waits until `count` messages have been delivered to the local part; what is there then.
    std::vector<std::string> waitForMessages(const std::string &localPart, std::size_t count,
        std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    // What Exim wrote to its standard output and error: why it would not start, if it did not.
    std::string output() const;

private:
    TempDir m_dir;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    pid_t m_pid = -1;
};

} // namespace corvane::test
