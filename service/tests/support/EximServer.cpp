/*
 * Runs a real Exim on a loopback port and reads back what it delivers. The constructor fills a
 * temporary directory with the configuration, spool and maildir, hands it to the user Exim will
 * run as, and binds the port. start() then listens and forks Exim with that socket as its standard
 * input. Afterwards the test and Exim meet in the directory: a flag file there makes Exim put off
 * recipients, and delivered messages are read from the maildir. The destructor ends the child
 * before it closes the socket.
 */
#include "support/EximServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::test {

namespace {

constexpr const char *kExim = "/usr/sbin/exim4";

// A file that cannot be opened reads as "", so callers cannot tell a missing file from an empty
// one.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// No DNS or ident look-ups of the client, no TLS, no 8BITMIME; every recipient delivered into one
// maildir (a path made from the recipient would be tainted data to Exim).
constexpr const char *kConfig = R"(primary_hostname = mail.corvane.test
exim_user = @USER@
exim_group = @GROUP@
admin_groups = @GROUP@
trusted_users = @USER@
never_users =
spool_directory = @DIR@/spool
pid_file_path = @DIR@/exim.pid
keep_environment =
host_lookup =
rfc1413_hosts =
tls_advertise_hosts =
accept_8bitmime = false
acl_smtp_rcpt = check_recipient

begin acl
check_recipient:
  deny    local_parts = refused
          message = 5.7.1 This mailbox takes no mail (test)
  defer   condition = ${if exists{@DIR@/refuse-for-now}}
          message = 4.3.2 Not taking mail just now (test)
  accept

begin routers
everyone:
  driver = accept
  transport = maildir

begin transports
maildir:
  driver = appendfile
  directory = @DIR@/mail
  maildir_format
  create_directory
  user = @USER@
  group = @GROUP@
  mode = 0600
  return_path_add
  envelope_to_add
)";

std::string configFor(const std::filesystem::path &dir, const std::string &user, const std::string &group)
{
    std::string config = kConfig;
    for (const auto &[name, value] :
        {std::pair<std::string, std::string> {"@DIR@", dir.string()}, {"@USER@", user}, {"@GROUP@", group}}) {
        // The search resumes after the inserted value, so a value holding its own placeholder
        // cannot loop forever. With "@DIR@" at 40 and a value of 10 characters, it goes on from
        // 50.
        for (auto at = config.find(name); at != std::string::npos; at = config.find(name, at + value.size())) {
            config.replace(at, name.size(), value);
        }
    }
    return config;
}

} // namespace

EximServer::EximServer()
{
    if (::access(kExim, X_OK) != 0) {
        throw std::runtime_error("no Exim at /usr/sbin/exim4: scripts/setup.sh installs exim4-daemon-light");
    }
    // Root hands the server to an unprivileged user; anyone else runs it as themselves.
    m_uid = ::getuid();
    m_gid = ::getgid();
    if (m_uid == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            throw std::runtime_error("no user nobody to run Exim as");
        }
        // Copied out at once, because the look-ups by id below may reuse the storage getpwnam
        // returned.
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
    }
    // The configuration takes names, not numbers, so both ids must have an entry in the system's
    // user and group databases.
    const passwd *user = ::getpwuid(m_uid);
    const group *group = ::getgrgid(m_gid);
    if (user == nullptr || group == nullptr) {
        throw std::runtime_error("cannot name the user and group to run Exim as");
    }
    // Made before the ownership walk below, which then hands them over too.
    for (const char *sub : {"spool", "mail"}) {
        std::filesystem::create_directory(m_dir.path() / sub);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // start() can run Exim on it.
    std::ofstream(m_dir.path() / "exim.conf") << configFor(m_dir.path(), user->pw_name, group->gr_name);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(m_dir.path())) {
        if (::chown(entry.path().c_str(), m_uid, m_gid) != 0) {
            throw std::runtime_error("cannot hand " + entry.path().string() + " to the Exim user");
        }
    }
    // The recursive walk visits what is inside the directory but not the directory itself.
    if (::chown(m_dir.path().c_str(), m_uid, m_gid) != 0) {
        throw std::runtime_error("cannot hand the Exim directory to its user");
    }

    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port in the address is still 0 here, so the kernel picks a free one and getsockname
    // reads back which.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a loopback port for Exim");
    }
    m_port = ntohs(address.sin_port);
}

EximServer::~EximServer()
{
    // m_pid is -1 when Exim was not started or was already reaped; kill() with -1 would signal
    // every process this user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

// m_pid holds one child, so a second call would lose track of the first. When this throws because
// Exim stopped at once, the child has already been reaped.
void EximServer::start()
{
    if (::listen(m_socket, 16) != 0) {
        throw std::runtime_error("cannot listen on the Exim port");
    }
    const std::string config = (m_dir.path() / "exim.conf").string();
    // Run with a configuration of its own, Exim logs to standard error rather than to files (and
    // its daemon, not at all).
    const int outputFd = ::open((m_dir.path() / "exim.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputFd < 0) {
        throw std::runtime_error("cannot make Exim's output file");
    }
    // The pointers in argv lead into these strings, so args must not change once they are taken.
    std::vector<std::string> args = {kExim, "-C", config, "-bw"};
    std::vector<char *> argv;
    for (auto &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // PATH is the whole environment Exim gets; nothing of the test process's own variables reaches
    // it.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char *envp[] = {path, nullptr};
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    const int socket = m_socket;
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    // The highest descriptor the child will close: a limit of 1024 gives 1023, 1048576 is capped
    // to give 65535, and an unknown limit (-1) gives 1023.
    const int lastFd = static_cast<int>(openMax > 0 ? std::min(openMax, 65536L) : 1024L) - 1;
    m_pid = ::fork();
    // In the child, the groups must change before the user: after setuid() the process no longer
    // has the right to change them.
    if (m_pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(126);
        }
        // Inetd wait mode: the listening socket is standard input. Nothing else of this process
        // (the service's sockets among it) goes along.
        if (::dup2(socket, 0) != 0 || ::dup2(outputFd, 1) != 1 || ::dup2(outputFd, 2) != 2) {
            ::_exit(126);
        }
        // The copies made by dup2 do not carry close-on-exec, so descriptors 0 to 2 survive both
        // this loop and execve while the originals go.
        for (int fd = 3; fd <= lastFd; ++fd) {
            ::close(fd);
        }
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    ::close(outputFd);
    if (m_pid < 0) {
        throw std::runtime_error("cannot start Exim");
    }
    // A daemon that cannot run stops at once, saying why.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    // With WNOHANG, 0 means the child is still running. Its own pid means it has ended and is now
    // reaped, so m_pid is cleared lest the destructor signal a reused pid. The status is the raw
    // wait value: a failed execve (exit code 127) shows as 32512.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        throw std::runtime_error("Exim stopped at start (status " + std::to_string(status) + "): " + output());
    }
}

// The configuration tests for this file at each recipient, so a change takes effect without a
// restart. Only its existence counts, and removing it when it is not there is no error.
void EximServer::refuseForNow(bool on)
{
    const auto flag = m_dir.path() / "refuse-for-now";
    if (on) {
        std::ofstream(flag) << "on\n";
    } else {
        std::filesystem::remove(flag);
    }
}

std::vector<std::string> EximServer::messagesFor(const std::string &localPart) const
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // Errors go to ec instead of being thrown: before the first delivery there may be no "new"
    // directory, and the result is then empty.
    for (std::filesystem::directory_iterator it(m_dir.path() / "mail" / "new", ec), end; !ec && it != end;
         it.increment(ec)) {
        files.push_back(it->path());
    }
    // Maildir names begin with the delivery time in seconds, then finer parts.
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    // The line break and the "@" pin down the whole local part: "ann" matches neither "joann@" nor
    // "anna@".
    const std::string envelopeTo = "\nEnvelope-to: " + localPart + "@";
    for (const auto &file : files) {
        auto message = readFile(file);
        if (message.find(envelopeTo) != std::string::npos) {
            messages.push_back(std::move(message));
        }
    }
    return messages;
}

std::vector<std::string> EximServer::waitForMessages(
    const std::string &localPart, std::size_t count, std::chrono::milliseconds timeout) const
{
    std::vector<std::string> messages;
    eventually(
        [&] {
            // Each try reads the maildir afresh and the last reading is returned, so the result
            // can hold more than `count` messages.
            messages = messagesFor(localPart);
            return messages.size() >= count;
        },
        timeout);
    return messages;
}

std::string EximServer::output() const
{
    return readFile(m_dir.path() / "exim.out");
}

} // namespace corvane::test
