/*
 * Starts the service's executable as a child and talks to it through a pipe. ServiceProcess reads
 * the child's first output line to learn its port, then keeps the pid until kill() or the
 * destructor ends and reaps the child. runToExit instead collects standard error until the child
 * closes it, then takes the exit status. Both go through spawn(), which takes the redirections as
 * prepared file actions.
 */
#include "support/ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char **environ;

namespace corvane::test {

namespace {

// posix_spawnp with the file actions given; throws when nothing could be started.
pid_t spawn(std::vector<std::string> command, const posix_spawn_file_actions_t &actions)
{
    // posix_spawnp wants mutable, null-terminated strings. The by-value copy supplies them and
    // outlives the call, so the pointers stay valid.
    std::vector<char *> argv;
    for (auto &arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH, so a launcher can be named without its directory. Failure is
    // reported by a non-zero return value.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + command.front());
    }
    return pid;
}

// Reads until end of file or an error. End of file comes only when every copy of the write end is
// closed, so callers close their own first.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace

ServiceProcess::ServiceProcess(const std::filesystem::path &binary, const Options &options)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (!options.errorsTo.empty()) {
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, options.errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // With launcher {"prlimit", "--nofile=256:4096"} the child runs prlimit, its option, the
    // binary, then args. Signals go to the pid started here, so the launcher must replace itself
    // with the binary, as prlimit does.
    std::vector<std::string> command = options.launcher;
    command.push_back(binary.string());
    command.insert(command.end(), options.args.begin(), options.args.end());
    try {
        m_pid = spawn(command, actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw;
    }
    // The parent's write end is closed before reading; otherwise a child that dies without
    // printing a line would leave the read below waiting for ever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string line;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(pipeFds[0]);
    const std::string prefix = "corvane-service listening on ";
    // The port follows the last colon, so earlier colons in the address do no harm: a line ending
    // in ":4711" gives 4711.
    const auto colon = line.rfind(':');
    if (!line.starts_with(prefix) || colon == std::string::npos || colon + 1 == line.size()) {
        // The destructor does not run for a constructor that throws, so the child is ended and
        // reaped here.
        kill(SIGKILL);
        throw std::runtime_error("unexpected first line: " + line);
    }
    m_port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

ServiceProcess::~ServiceProcess()
{
    kill(SIGTERM);
}

// Sends the signal and then blocks until the child has ended, so it suits only signals that end
// it. Resetting m_pid makes a second call, or the destructor after a test's own kill, do nothing;
// without the guard, pid -1 would address every process the user may signal.
void ServiceProcess::kill(int signal)
{
    if (m_pid > 0) {
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

Exited runToExit(const std::filesystem::path &binary, const std::vector<std::string> &args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> command = {binary.string()};
    command.insert(command.end(), args.begin(), args.end());
    pid_t pid = -1;
    try {
        pid = spawn(command, actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Exited exited;
    // Standard error is drained before waitpid: a child that fills the pipe would block on its
    // write and never exit.
    exited.errors = readAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    exited.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exited;
}

} // namespace corvane::test
