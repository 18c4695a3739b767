/*
 * Formats log messages and appends them to a file whose directory is looked up anew for each
 * write. The directory and the clock are passed in as functions, so the log holds no open file or
 * cached path between calls. Nothing is reported to the caller when a line cannot be written.
 */
#include "nativelog.h"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

QString formatLogLine(std::int64_t secondsSinceEpoch, const QString &level, const QString &message)
{
    // Level and message are filled in by one call, so a "%3" or similar inside the text is not
    // taken for a placeholder.
    return QStringLiteral("[%1] [%2] %3\n").arg(secondsSinceEpoch).arg(level, message);
}

NativeLog::NativeLog(DirectoryResolver resolveDirectory, Clock clock)
    : m_resolveDirectory(std::move(resolveDirectory))
    , m_clock(std::move(clock))
{ }

std::int64_t NativeLog::systemSeconds()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 yields 0 rather than a negative stamp.
    return seconds < 0 ? 0 : seconds;
}

QString NativeLog::filePath() const
{
    const QString dir = m_resolveDirectory ? m_resolveDirectory() : QString();
    return dir.isEmpty() ? QStringLiteral("corvane-debug.log") : dir + QStringLiteral("/corvane-debug.log");
}

void NativeLog::write(const QString &level, const QString &message) const
{
    const QString dir = m_resolveDirectory ? m_resolveDirectory() : QString();
    if (!dir.isEmpty()) {
        // The error_code overload does not throw; if the directory cannot be made, the open below
        // fails and the line is dropped.
        std::error_code ignored;
        std::filesystem::create_directories(dir.toStdString(), ignored);
    }
    const QByteArray line = formatLogLine(m_clock(), level, message).toUtf8();
    const int fd = ::open(filePath().toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // One append per line, so concurrent writers never interleave inside a line.
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        // Give up on the rest of the line instead of retrying an error forever.
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    ::close(fd);
}

} // namespace corvane
