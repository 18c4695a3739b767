/*
 * Serves secrets from an in-memory map that mirrors one JSON file. Both requests first go through
 * load(), which touches the disk on the first call and afterwards repeats its stored outcome. A
 * change is built on a copy of the map, written out by save(), and adopted in memory only once the
 * file has been replaced. The callback runs before the request returns, once per request, with
 * either a result or an error text.
 */
#include "filesecretstore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads the whole file behind `fd`; std::nullopt on a read error.
std::optional<QByteArray> readAll(int fd)
{
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            return bytes;
        // A signal can interrupt the call before any byte arrives; that is not a read error, so
        // try again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        bytes.append(buffer, count);
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // The kernel may take fewer bytes than offered: if 4096 of 10000 are accepted, the next
        // call starts at offset 4096 with 5904 left.
        const ssize_t count = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}
} // namespace

FileSecretStore::FileSecretStore(QString path, const NativeLog &log)
    : m_path(std::move(path))
    , m_log(log)
{ }

void FileSecretStore::read(const QString &key, Done done)
{
    if (const auto refusal = load())
        return done({std::nullopt, *refusal});
    const auto it = m_secrets.find(key);
    done({it == m_secrets.end() ? std::nullopt : std::optional<QString>(it->second), std::nullopt});
}

void FileSecretStore::write(const QString &key, const std::optional<QString> &value, Done done)
{
    if (const auto refusal = load())
        return done({std::nullopt, *refusal});
    // Removing what is not there leaves the file alone (or absent, beside a working keyring).
    if (!value && !m_secrets.contains(key))
        return done({});
    // Work on a copy, so that a failed save leaves m_secrets matching what is still on disk.
    std::map<QString, QString> next = m_secrets;
    if (value)
        next[key] = *value;
    else
        next.erase(key);
    if (const auto error = save(next))
        return done({std::nullopt, *error});
    m_secrets = std::move(next);
    done({});
}

std::optional<QString> FileSecretStore::load()
{
    // The first outcome holds for the life of the object: changes made to the file by others later
    // are not noticed, and a refusal is not reconsidered.
    if (m_loaded)
        return m_refusal;
    m_loaded = true;
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer; the
    // regular-file check below then turns it away.
    const QByteArray name = QFile::encodeName(m_path);
    // O_NOFOLLOW: a link planted in our place must not lead us to someone else's file.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // No file yet is the normal first start: the map stays empty, nothing is refused, and the
    // first save creates the file.
    if (fd < 0 && errno == ENOENT)
        return std::nullopt;
    if (fd < 0) {
        m_refusal = errno == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(m_path)
                                   : QStringLiteral("cannot open %1: %2").arg(m_path, systemError(errno));
    } else {
        // Inspect the open descriptor rather than the path, so the checks apply to the very file
        // that is read even if the path is replaced meanwhile.
        struct stat status { };
        if (::fstat(fd, &status) != 0)
            m_refusal = QStringLiteral("cannot inspect %1: %2").arg(m_path, systemError(errno));
        else if (!S_ISREG(status.st_mode))
            m_refusal = QStringLiteral("%1 is not a regular file").arg(m_path);
        else if (status.st_uid != ::geteuid())
            m_refusal = QStringLiteral("%1 is not owned by this user").arg(m_path);
        else if (const auto bytes = readAll(fd); !bytes)
            m_refusal = QStringLiteral("cannot read %1: %2").arg(m_path, systemError(errno));
        else {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
            // This branch sets no refusal, so requests go on with an empty map and the next
            // successful save replaces the content.
            if (!document.isObject()) {
                // Never the content: it may hold tokens.
                m_log.warn(QStringLiteral("secrets file %1 is unreadable, starting empty: %2")
                               .arg(m_path,
                                   parseError.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                                                : parseError.errorString()));
            } else {
                const QJsonObject object = document.object();
                for (auto it = object.begin(); it != object.end(); ++it) {
                    // Entries that fail this test are left out of the map, and therefore also out
                    // of the file after the next save.
                    if (it.value().isString() && isValidSecretKey(it.key()))
                        m_secrets[it.key()] = it.value().toString();
                }
            }
        }
        ::close(fd);
    }
    if (m_refusal)
        m_log.warn(QStringLiteral("refusing the secrets file: ") + *m_refusal);
    return m_refusal;
}

std::optional<QString> FileSecretStore::save(const std::map<QString, QString> &secrets) const
{
    QJsonObject object;
    for (const auto &[key, value] : secrets)
        object.insert(key, value);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    const QString directory = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(directory))
        return QStringLiteral("cannot create %1").arg(directory);
    // Shared by all instances in the process. Together with the process id it keeps temporary
    // names apart: the third save of process 4321 appends ".4321-3.tmp" to the target name.
    static std::atomic<unsigned> counter {0};
    const QByteArray target = QFile::encodeName(m_path);
    // The temporary file sits beside the target because rename cannot move a file across file
    // systems.
    const QByteArray temporary = target + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(++counter).toLatin1();
    // Created 0600 and fchmod-ed again: the umask may only take bits away, never add them,
    // but the mode must not depend on it.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create a file next to %1: %2").arg(m_path, systemError(errno));
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file. The chain stops at the first failing step, which leaves its errno.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved now because close() may overwrite errno.
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.constData());
        return QStringLiteral("cannot write %1: %2").arg(m_path, systemError(written ? errno : writeError));
    }
    // Rename swaps the name in one step, so a reader opening the path finds either the old content
    // or the new, not a mixture.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        return QStringLiteral("cannot replace %1: %2").arg(m_path, systemError(renameError));
    }
    return std::nullopt;
}

} // namespace corvane
