#pragma once

#include "nativelog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>
#include <optional>

class QSqlQuery;

namespace corvane {

struct ClientStateLimits {
    qsizetype maxKeyLength = 256;
    qsizetype maxJsonBytes = 1024 * 1024; // of one value or entry, as compact JSON
    qint64 maxQueueEntries = 10000;
};

// What went wrong; `field` names the input at fault ("key", "value", "entry", "update"),
// empty when the store itself failed.
struct ClientStateError {
    QString field;
    QString message;
};

template <typename T> struct ClientStateResult {
    T value {};
    std::optional<ClientStateError> error;

    bool ok() const { return !error; }
};

struct ClientStateSnapshot {
    QJsonObject records;
    QJsonArray queue; // in the order it was appended
};

struct QueueApplied {
    bool queueChanged = false;
    QStringList keysChanged;

    bool changed() const { return queueChanged || !keysChanged.isEmpty(); }
};

struct CompareAndSetOutcome {
    bool ok = false; // the expected value was there, and the new one is now
    QJsonValue current; // null when absent
    bool changed = false;
};

// The shell's durable client state: keyed records and the offline queue, in one SQLite
// file shared by every window. Each operation is one transaction, committed (and synced)
// before it returns, so a kill right after an answer loses nothing. Values are kept as
// compact JSON, which sorts object keys: equal JSON has equal text.
// A file that is not a readable database is moved aside and the store starts empty; when no
// file can be used (or it is a newer version's, left as it is), the state lives in memory for
// the run. Values are never logged.
class ClientStateStore {
public:
    ClientStateStore(QString path, const NativeLog &log, ClientStateLimits limits = {});
    ~ClientStateStore();
    ClientStateStore(const ClientStateStore &) = delete;
    ClientStateStore &operator=(const ClientStateStore &) = delete;

    ClientStateResult<ClientStateSnapshot> load();
    // One record's value; null when absent (or unreadable).
    ClientStateResult<QJsonValue> get(const QString &key);
    // A null value deletes the record; the result says whether the stored state changed.
    ClientStateResult<bool> put(const QString &key, const QJsonValue &value);
    // Sets `value` only when the stored one equals `expected` (null: only when absent).
    ClientStateResult<CompareAndSetOutcome> compareAndSet(
        const QString &key, const QJsonValue &expected, const QJsonValue &value);
    // Appends an object with a non-empty string `id`; false when that id is already queued.
    ClientStateResult<bool> append(const QJsonObject &entry);
    // Removes `removeIds`, replaces queued entries by their `id` (keeping their place) and puts
    // `records` (null deletes), all in one transaction or nothing; unknown ids are ignored. The
    // result says what changed.
    ClientStateResult<QueueApplied> apply(
        const QStringList &removeIds, const QJsonArray &updates, const QJsonObject &records = {});

    bool inMemory() const { return m_inMemory; }

private:
    struct OpenFailure {
        bool corrupt = false; // not a database, or a broken one: moved aside
        QString reason;
        bool busy = false; // another connection holds a lock the busy timeout cannot wait out
    };
    using Body = std::function<std::optional<ClientStateError>()>;

    void open();
    std::optional<OpenFailure> openDatabase(const QString &name);
    std::optional<OpenFailure> prepareSchema();
    void close();
    void openInMemory(const QString &why);
    std::optional<QString> moveAside(QString &asidePath) const;

    static QString compactJson(const QJsonValue &value);
    static std::optional<QString> absentOrJson(const QJsonValue &value); // null and undefined: absent
    static ClientStateError storageError(const QSqlQuery &query);
    std::optional<ClientStateError> inTransaction(const char *begin, const Body &body);
    std::optional<ClientStateError> checkKey(const QString &key) const;
    std::optional<ClientStateError> checkSize(const QString &field, const QString &json) const;
    // `json` is the entry's compact JSON, as it is stored.
    std::optional<ClientStateError> checkEntry(
        const QString &field, const QJsonObject &entry, const QString &json) const;
    std::optional<QString> storedRecord(const QString &key, std::optional<ClientStateError> &error);
    std::optional<ClientStateError> writeRecord(const QString &key, const std::optional<QString> &json);

    QString m_path;
    const NativeLog &m_log;
    ClientStateLimits m_limits;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_inMemory = false;
};

} // namespace corvane
