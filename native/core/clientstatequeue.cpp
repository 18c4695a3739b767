/*
 * Appends to the offline queue and applies batches of removals, replacements and record changes.
 * Both operations check their input and build the JSON to store before opening a transaction, so
 * bad input never takes the write lock. Entries are found by `id` but ordered by `seq`, which load
 * sorts on.
 */
#include "clientstate.h"

#include <QSqlQuery>

namespace corvane {

ClientStateResult<bool> ClientStateStore::append(const QJsonObject &entry)
{
    const QString json = compactJson(entry);
    if (const auto error = checkEntry(QStringLiteral("entry"), entry, json))
        return {false, error};
    const QString id = entry.value(QStringLiteral("id")).toString();
    bool appended = false;
    const auto error = inTransaction("BEGIN IMMEDIATE", [&]() -> std::optional<ClientStateError> {
        QSqlQuery query(m_db);
        // One query answers both questions under the write lock, so neither answer can go stale
        // before the insert.
        query.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM queue WHERE id = ?), (SELECT COUNT(*) FROM queue)"));
        query.addBindValue(id);
        if (!query.exec() || !query.next())
            return storageError(query);
        // A retried append finds its entry and changes nothing.
        if (query.value(0).toBool())
            return std::nullopt;
        // Tested after the duplicate check, so a retry of an entry already queued succeeds even
        // when the queue is full. With the default limit, 9999 entries leave room for one more and
        // 10000 do not.
        if (query.value(1).toLongLong() >= m_limits.maxQueueEntries) {
            return ClientStateError {
                {}, QStringLiteral("offline queue is full (%1 entries)").arg(m_limits.maxQueueEntries)};
        }
        // SQLite assigns `seq`, and AUTOINCREMENT never reuses a number, so a new entry sorts
        // after all earlier ones.
        query.prepare(QStringLiteral("INSERT INTO queue(id, entry) VALUES(?, ?)"));
        query.addBindValue(id);
        query.addBindValue(json);
        if (!query.exec())
            return storageError(query);
        appended = true;
        return std::nullopt;
    });
    if (error)
        return {false, error};
    return {appended, std::nullopt};
}

ClientStateResult<QueueApplied> ClientStateStore::apply(
    const QStringList &removeIds, const QJsonArray &updates, const QJsonObject &records)
{
    // Every update is checked before anything is written: one bad entry rejects them all.
    std::vector<std::pair<QString, QString>> replacements; // id, entry
    for (const QJsonValue &update : updates) {
        const QJsonObject entry = update.toObject(); // not an object: empty, so it has no id
        const QString json = compactJson(entry);
        if (const auto error = checkEntry(QStringLiteral("update"), entry, json))
            return {{}, error};
        replacements.emplace_back(entry.value(QStringLiteral("id")).toString(), json);
    }
    std::vector<std::pair<QString, std::optional<QString>>> puts; // key, JSON (absent: delete)
    for (auto it = records.begin(); it != records.end(); ++it) {
        // checkKey blames `key`, an argument this call does not have, so the error is renamed to
        // the one the caller passed.
        const auto refused = [](ClientStateError error) {
            error.field = QStringLiteral("records");
            return ClientStateResult<QueueApplied> {{}, error};
        };
        if (const auto error = checkKey(it.key()))
            return refused(*error);
        const std::optional<QString> json = absentOrJson(it.value());
        if (json) {
            if (const auto error = checkSize(QStringLiteral("records"), *json))
                return refused(*error);
        }
        puts.emplace_back(it.key(), json);
    }
    QueueApplied applied;
    bool &changed = applied.queueChanged;
    const auto error = inTransaction("BEGIN IMMEDIATE", [&]() -> std::optional<ClientStateError> {
        QSqlQuery query(m_db);
        // Removals run before replacements, so an id in both lists ends up removed: its UPDATE
        // then matches no row.
        for (const QString &id : removeIds) {
            query.prepare(QStringLiteral("DELETE FROM queue WHERE id = ?"));
            query.addBindValue(id);
            if (!query.exec())
                return storageError(query);
            changed = changed || query.numRowsAffected() > 0;
        }
        // Updating the row in place keeps its seq, so the entry keeps its turn.
        for (const auto &[id, entry] : replacements) {
            // SQLite counts a matched row as affected even if its content stays the same; `entry
            // <> ?` leaves identical entries out, so they do not report a change.
            query.prepare(QStringLiteral("UPDATE queue SET entry = ? WHERE id = ? AND entry <> ?"));
            query.addBindValue(entry);
            query.addBindValue(id);
            query.addBindValue(entry);
            if (!query.exec())
                return storageError(query);
            changed = changed || query.numRowsAffected() > 0;
        }
        for (const auto &[key, json] : puts) {
            std::optional<ClientStateError> readError;
            const std::optional<QString> stored = storedRecord(key, readError);
            if (readError)
                return readError;
            // Skipping equal records keeps them out of keysChanged; a null for an absent key is
            // equal too, as both are empty optionals.
            if (stored == json)
                continue;
            if (auto writeError = writeRecord(key, json))
                return writeError;
            applied.keysChanged << key;
        }
        return std::nullopt;
    });
    // `applied` may already list changes that were rolled back, so a failure returns an empty
    // result instead.
    if (error)
        return {{}, error};
    return {applied, std::nullopt};
}

} // namespace corvane
