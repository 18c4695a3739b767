/*
 * Keeps keyed records as JSON text in SQLite, and supplies the input checks and the transaction
 * wrapper that the queue operations share. A call checks its input, turns values into compact
 * JSON, then does its reading and writing in a body passed to inTransaction, which commits or
 * rolls back. Results gather in locals captured by that body and are handed out only once the
 * commit has succeeded. Inside the store an absent record is an empty optional; callers see it as
 * JSON null.
 */
#include "clientstate.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace corvane {

namespace {
// The brackets let a bare scalar parse: `5` becomes `[5]` and yields 5. The size check refuses
// text that is not exactly one value: empty text gives `[]`, size 0, and `1,2` gives `[1,2]`, size
// 2. An empty optional means unreadable, which stays distinct from a stored JSON null.
std::optional<QJsonValue> decodeJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text.toUtf8() + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

// Absent and unreadable text both come out as null; load needs to tell unreadable rows apart, so
// it calls decodeJson directly.
QJsonValue decodeOrNull(const std::optional<QString> &text)
{
    return text ? decodeJson(*text).value_or(QJsonValue::Null) : QJsonValue(QJsonValue::Null);
}
} // namespace

// QJsonDocument holds only arrays and objects, so wrap and strip.
QString ClientStateStore::compactJson(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Take the error before running the query again, since lastError() describes its latest statement.
ClientStateError ClientStateStore::storageError(const QSqlQuery &query)
{
    return {{}, QStringLiteral("client state storage failed: ") + query.lastError().text()};
}

std::optional<ClientStateError> ClientStateStore::checkKey(const QString &key) const
{
    if (key.isEmpty() || key.size() > m_limits.maxKeyLength)
        return ClientStateError {
            QStringLiteral("key"), QStringLiteral("must be 1 to %1 characters long").arg(m_limits.maxKeyLength)};
    return std::nullopt;
}

// Counts UTF-8 bytes, not characters: the JSON text `"é"` is 3 characters but 4 bytes. A text of
// exactly the limit passes.
std::optional<ClientStateError> ClientStateStore::checkSize(const QString &field, const QString &json) const
{
    const qsizetype bytes = json.toUtf8().size();
    if (bytes > m_limits.maxJsonBytes)
        return ClientStateError {
            field, QStringLiteral("%1 bytes of JSON, more than the %2 allowed").arg(bytes).arg(m_limits.maxJsonBytes)};
    return std::nullopt;
}

std::optional<ClientStateError> ClientStateStore::checkEntry(
    const QString &field, const QJsonObject &entry, const QString &json) const
{
    const QJsonValue id = entry.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
        return ClientStateError {field, QStringLiteral("an entry must be an object with a non-empty string `id`")};
    return checkSize(field, json);
}

// A failed BEGIN returns at once, as there is nothing to roll back. After that, an error from the
// body or from COMMIT leads to ROLLBACK, and the first error is the one returned. The body may
// already have set its captured results when COMMIT fails, so callers must look at the returned
// error before using them.
std::optional<ClientStateError> ClientStateStore::inTransaction(const char *begin, const Body &body)
{
    if (!m_db.isOpen())
        return ClientStateError {{}, QStringLiteral("client state is unavailable")};
    QSqlQuery control(m_db);
    if (!control.exec(QString::fromLatin1(begin)))
        return storageError(control);
    std::optional<ClientStateError> error = body();
    if (!error) {
        if (control.exec(QStringLiteral("COMMIT")))
            return std::nullopt;
        error = storageError(control);
    }
    control.exec(QStringLiteral("ROLLBACK")); // fails harmlessly when SQLite has already rolled back
    return error;
}

// An empty result means either no such row or a failed read; only `error` tells which, so check it
// before treating the record as absent.
std::optional<QString> ClientStateStore::storedRecord(const QString &key, std::optional<ClientStateError> &error)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT value FROM records WHERE key = ?"));
    query.addBindValue(key);
    if (!query.exec()) {
        error = storageError(query);
        return std::nullopt;
    }
    return query.next() ? std::optional<QString>(query.value(0).toString()) : std::nullopt;
}

std::optional<ClientStateError> ClientStateStore::writeRecord(const QString &key, const std::optional<QString> &json)
{
    QSqlQuery query(m_db);
    if (json) {
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO records(key, value) VALUES(?, ?)"));
        query.addBindValue(key);
        query.addBindValue(*json);
    } else {
        query.prepare(QStringLiteral("DELETE FROM records WHERE key = ?"));
        query.addBindValue(key);
    }
    return query.exec() ? std::nullopt : std::optional(storageError(query));
}

std::optional<QString> ClientStateStore::absentOrJson(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return compactJson(value);
}

ClientStateResult<ClientStateSnapshot> ClientStateStore::load()
{
    ClientStateSnapshot snapshot;
    // One read transaction: records and queue as of the same commit.
    const auto error = inTransaction("BEGIN", [&]() -> std::optional<ClientStateError> {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT key, value FROM records")))
            return storageError(query);
        while (query.next()) {
            // Tests whether the text could be decoded, not the value itself. One bad row costs
            // only that row, and the log names its key, not its content.
            if (const auto value = decodeJson(query.value(1).toString()))
                snapshot.records.insert(query.value(0).toString(), *value);
            else
                m_log.warn(QStringLiteral("client state: skipping the unreadable record ") + query.value(0).toString());
        }
        if (!query.exec(QStringLiteral("SELECT seq, entry FROM queue ORDER BY seq")))
            return storageError(query);
        while (query.next()) {
            if (const auto entry = decodeJson(query.value(1).toString()); entry && entry->isObject())
                snapshot.queue.append(*entry);
            else
                m_log.warn(
                    QStringLiteral("client state: skipping the unreadable queue entry ") + query.value(0).toString());
        }
        return std::nullopt;
    });
    if (error)
        return {{}, error};
    return {snapshot, std::nullopt};
}

ClientStateResult<QJsonValue> ClientStateStore::get(const QString &key)
{
    if (const auto error = checkKey(key))
        return {QJsonValue::Null, error};
    std::optional<QString> stored;
    const auto error = inTransaction("BEGIN", [&]() -> std::optional<ClientStateError> {
        std::optional<ClientStateError> readError;
        stored = storedRecord(key, readError);
        return readError;
    });
    if (error)
        return {QJsonValue::Null, error};
    return {decodeOrNull(stored), std::nullopt};
}

ClientStateResult<bool> ClientStateStore::put(const QString &key, const QJsonValue &value)
{
    if (const auto error = checkKey(key))
        return {false, error};
    const std::optional<QString> json = absentOrJson(value);
    if (json) {
        if (const auto error = checkSize(QStringLiteral("value"), *json))
            return {false, error};
    }
    bool changed = false;
    // IMMEDIATE takes the write lock before the read, so no other connection can change the record
    // between the comparison and the write.
    const auto error = inTransaction("BEGIN IMMEDIATE", [&]() -> std::optional<ClientStateError> {
        std::optional<ClientStateError> readError;
        const std::optional<QString> stored = storedRecord(key, readError);
        // An equal value ends here with an empty readError, which counts as success with nothing
        // written. Deleting an absent key takes the same path, since both sides are empty
        // optionals.
        if (readError || stored == json)
            return readError;
        changed = true;
        return writeRecord(key, json);
    });
    if (error)
        return {false, error};
    return {changed, std::nullopt};
}

ClientStateResult<CompareAndSetOutcome> ClientStateStore::compareAndSet(
    const QString &key, const QJsonValue &expected, const QJsonValue &value)
{
    if (const auto error = checkKey(key))
        return {{}, error};
    // `expected` gets no size check because it is only compared, never stored.
    const std::optional<QString> expectedJson = absentOrJson(expected);
    const std::optional<QString> json = absentOrJson(value);
    if (json) {
        if (const auto error = checkSize(QStringLiteral("value"), *json))
            return {{}, error};
    }
    CompareAndSetOutcome outcome;
    const auto error = inTransaction("BEGIN IMMEDIATE", [&]() -> std::optional<ClientStateError> {
        std::optional<ClientStateError> readError;
        const std::optional<QString> stored = storedRecord(key, readError);
        if (readError)
            return readError;
        // Worked through with 1 stored: expecting 1 and setting 2 gives ok, current 2, changed.
        // Expecting 1 and setting 1 gives ok but not changed, so nothing is written. Expecting 3
        // gives not ok and current 1, which lets the caller retry from the real value.
        outcome.ok = stored == expectedJson;
        outcome.current = decodeOrNull(outcome.ok ? json : stored);
        outcome.changed = outcome.ok && stored != json;
        return outcome.changed ? writeRecord(key, json) : std::nullopt;
    });
    if (error)
        return {{}, error};
    return {outcome, std::nullopt};
}

} // namespace corvane
