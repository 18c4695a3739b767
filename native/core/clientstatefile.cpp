#include "clientstate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {
constexpr int kSchemaVersion = 1;
constexpr int kBusyOpenAttempts = 50;
constexpr unsigned long kBusyOpenPauseMs = 100;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

QString nextConnectionName()
{
    static std::atomic<unsigned> counter {0};
    return QStringLiteral("corvane-client-state-%1").arg(++counter);
}

// Only a file SQLite calls broken is moved aside; a locked, unreadable or unwritable one is
// left as it is, since it may be perfectly good.
bool isCorruption(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff; // extended codes keep the primary one low
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

bool isBusy(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == kSqliteBusy || code == kSqliteLocked;
}

QString describe(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Created ahead of SQLite so that the file, and the -wal and -shm that copy its mode, are
// only the user's: the records hold who is signed in.
void createPrivateFile(const QString &path)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}
} // namespace

ClientStateStore::ClientStateStore(QString path, const NativeLog &log, ClientStateLimits limits)
    : m_path(std::move(path))
    , m_log(log)
    , m_limits(limits)
    , m_connection(nextConnectionName())
{
    open();
}

ClientStateStore::~ClientStateStore()
{
    close();
}

void ClientStateStore::close()
{
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

void ClientStateStore::open()
{
    const auto openFile = [this] {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        createPrivateFile(m_path);
        return openDatabase(m_path);
    };
    std::optional<OpenFailure> failure = openFile();
    // Two connections switching a new file to WAL at once: SQLite answers one of them "locked"
    // at once instead of waiting (either waiting could deadlock the other), so it tries again.
    for (int attempt = 0; failure && failure->busy && attempt < kBusyOpenAttempts; ++attempt) {
        close();
        QThread::msleep(kBusyOpenPauseMs);
        failure = openFile();
    }
    if (!failure)
        return;
    if (!failure->corrupt) {
        close();
        return openInMemory(QStringLiteral("cannot open %1 (%2)").arg(m_path, failure->reason));
    }
    // Moved while still open: closing first would let SQLite delete a -wal it cannot read.
    QString aside;
    const std::optional<QString> moveError = moveAside(aside);
    close();
    if (moveError) {
        return openInMemory(QStringLiteral("%1 is unreadable (%2) and cannot be moved aside (%3)")
                                .arg(m_path, failure->reason, *moveError));
    }
    const QString moved = QStringLiteral("%1 was unreadable (%2); moved it to %3").arg(m_path, failure->reason, aside);
    if (const auto fresh = openFile()) {
        close();
        return openInMemory(QStringLiteral("%1, but no new file can be made there (%2)").arg(moved, fresh->reason));
    }
    m_log.warn(QStringLiteral("client state: %1 and started empty").arg(moved));
}

void ClientStateStore::openInMemory(const QString &why)
{
    m_inMemory = true;
    if (const auto failure = openDatabase(QStringLiteral(":memory:"))) {
        close();
        m_log.error(QStringLiteral("client state: %1; no in-memory database either (%2), so nothing is kept")
                        .arg(why, failure->reason));
        return;
    }
    m_log.warn(QStringLiteral("client state: %1; keeping it in memory for this run").arg(why));
}

std::optional<ClientStateStore::OpenFailure> ClientStateStore::openDatabase(const QString &name)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!m_db.isValid())
        return OpenFailure {false, QStringLiteral("the Qt SQLite driver is not installed")};
    m_db.setDatabaseName(name);
    // Another instance may hold the write lock for a moment; wait rather than fail.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        return OpenFailure {isCorruption(m_db.lastError()), describe(m_db.lastError()), isBusy(m_db.lastError())};
    return prepareSchema();
}

std::optional<ClientStateStore::OpenFailure> ClientStateStore::prepareSchema()
{
    QSqlQuery query(m_db);
    const auto failed = [&query] {
        return OpenFailure {isCorruption(query.lastError()), describe(query.lastError()), isBusy(query.lastError())};
    };
    // WAL: a commit is one append, and a write cut short is ignored on the next open.
    // FULL: the WAL is synced at every commit, so an answered write survives a power cut.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
        || !query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return failed();
    if (!query.exec(QStringLiteral("PRAGMA quick_check")))
        return failed();
    QStringList problems;
    while (query.next())
        problems << query.value(0).toString();
    if (problems != QStringList {QStringLiteral("ok")})
        return OpenFailure {true, QStringLiteral("integrity check: ") + problems.value(0)};
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return failed();
    const int version = query.value(0).toInt();
    query.finish();
    if (version > kSchemaVersion)
        return OpenFailure {false, QStringLiteral("it was made by a newer version, schema %1").arg(version)};
    if (version < kSchemaVersion) {
        const QString statements[] = {
            QStringLiteral("BEGIN IMMEDIATE"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS queue(seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "id TEXT UNIQUE NOT NULL, entry TEXT NOT NULL)"),
            QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion),
            QStringLiteral("COMMIT"),
        };
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                const OpenFailure failure = failed();
                query.exec(QStringLiteral("ROLLBACK"));
                return failure;
            }
        }
    }
    // A file of our version whose tables are not ours cannot be used either.
    if (!query.exec(QStringLiteral("SELECT key, value FROM records LIMIT 0"))
        || !query.exec(QStringLiteral("SELECT seq, id, entry FROM queue LIMIT 0")))
        return OpenFailure {true, QStringLiteral("unexpected tables: ") + describe(query.lastError())};
    return std::nullopt;
}

std::optional<QString> ClientStateStore::moveAside(QString &asidePath) const
{
    const QString base = m_path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    asidePath = base;
    for (int n = 2; QFileInfo::exists(asidePath) || QFileInfo::exists(asidePath + QStringLiteral("-wal")); ++n)
        asidePath = base + QStringLiteral("-%1").arg(n);
    QFile file(m_path);
    if (!file.rename(asidePath))
        return file.errorString();
    // The log goes with its file: left behind, it would be replayed into the fresh one.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile companion(m_path + suffix);
        if (companion.exists() && !companion.rename(asidePath + suffix))
            return companion.errorString();
    }
    return std::nullopt;
}

} // namespace corvane
