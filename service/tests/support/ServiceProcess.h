#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

// The real executable as a child process, ready once it has printed its listening line; ended
// with SIGTERM when dropped, unless a test killed it first.
class ServiceProcess {
public:
    struct Options {
        std::vector<std::string> args;
        // Runs the executable through this command, e.g. {"prlimit", "--nofile=256:4096"}.
        std::vector<std::string> launcher;
        // Where its standard error goes; empty: the test's own.
        std::filesystem::path errorsTo;
    };

    ServiceProcess(const std::filesystem::path &binary, const Options &options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    void kill(int signal);

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

struct Exited {
    int status = -1; // the exit status; -1 when a signal ended it
    std::string errors; // its standard error
};

// Runs the executable to its end.
Exited runToExit(const std::filesystem::path &binary, const std::vector<std::string> &args);

} // namespace corvane::test
