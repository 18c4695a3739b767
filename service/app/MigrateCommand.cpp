/*
 * Carries a migrate run from its raw arguments to an exit status. Arguments and both database
 * targets are judged first; then the source's schema is migrated, the target tested for rows and
 * its schema migrated too. A Copier, holding references to both databases and the running totals,
 * then copies the tables in the order of kTables, the avatars after them, and last moves the
 * identity sequences. That order matters: rows refer to rows of earlier tables, and the sequences
 * are worked out from what was copied. One target transaction spans these steps, so an exception
 * in them ends the run before the commit.
 */
#include "app/MigrateCommand.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "db/Database.h"
#include "db/Migrations.h"
#include "db/Transaction.h"
#include "domain/accounts/AvatarStore.h"
#include "domain/accounts/Users.h"
#include "domain/kernel/Clock.h"
#include "domain/kernel/Time.h"

namespace corvane::app {

namespace {

// Goes to `out` for --help and to `err` after a bad command line. Later failures, such as a source
// file that is not there, print their message without it.
constexpr const char *kUsage
    = "usage: corvane-service migrate --from sqlite:PATH --to postgresql://URL [--uploads DIR]\n"
      "\n"
      "Copies an embedded SQLite database into an empty PostgreSQL database: every account,\n"
      "session, task and history row keeps its id, and uploaded avatars move into the database.\n"
      "\n"
      "  --from PATH      the SQLite database (a path or sqlite:PATH); it must exist\n"
      "  --to URL         the PostgreSQL database; it must hold no rows (env CORVANE_DATABASE_URL)\n"
      "  --uploads DIR    the avatar files (default: uploads beside the SQLite file)\n";

// Every table of the schema in an order that satisfies the foreign keys. `later` names a column
// referring to the same table: it is written after all rows are in.
struct TableCopy {
    const char *name;
    // Null when rows can go in whole. When set, the table also needs an `id` column, because the
    // second pass finds each row by it.
    const char *later = nullptr;
};

// A table added to the schema must be added here as well, after the tables it refers to, and the
// count of 22 raised with it. Until then checkSourceTables refuses every source that has the new
// table, even an empty one.
constexpr std::array<TableCopy, 22> kTables = {{
    {"users"},
    {"sessions"},
    {"used_refresh_tokens"},
    {"email_codes"},
    {"wechat_identities"},
    {"wechat_dev_codes"},
    {"sign_in_failures"},
    {"rate_events"},
    {"ai_preferences"},
    {"task_lists"},
    {"tasks", "parent_id"},
    {"task_instances"},
    {"reminders"},
    {"task_dependencies"},
    {"pomodoros"},
    {"notifications"},
    {"idempotency_keys"},
    {"legal_documents"},
    {"model_providers"},
    {"admin_audit_log"},
    // Clients resume their streams where they were after the move.
    {"account_events"},
    // Mail still waiting goes out from the new database (the same key file opens it).
    {"mail_queue"},
}};
// Copied on its own: bytes, and on SQLite the uploads are files.
constexpr const char *kAvatars = "avatars";
// Nine characters, the same nine that copyAvatars spells out in its substr(avatar, 1, 9); change
// both together. An avatar of /uploads/ab.jpg gives the name ab.jpg.
constexpr std::string_view kUploadPrefix = "/uploads/";
// Progress for long tables every so many rows.
constexpr std::int64_t kProgressEvery = 10000;

// Marks a run turned down because of what the databases hold, as opposed to one that broke. It
// derives from std::runtime_error, so its catch clause has to stand before the one for
// std::exception or the "refused" wording would not be reached.
class Refused : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Names come from our list or the engines' catalogues; this keeps anything odd out of SQL.
bool isPlainIdentifier(std::string_view name)
{
    // 63 bytes is PostgreSQL's usual limit for a name. With the loop below, `tasks` and `_x1`
    // pass, while an empty name, `2fa` and `Tasks` do not.
    if (name.empty() || name.size() > 63 || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Needed because a table or column name cannot be a bound parameter and has to be pasted into the
// SQL text. An odd name throws instead of being skipped, so a target holding a table called
// `Orders` fails in firstNonEmptyTable rather than passing as empty.
std::string identifier(std::string_view name)
{
    if (!isPlainIdentifier(name)) {
        throw std::runtime_error("unexpected table or column name in the catalogue: " + std::string(name));
    }
    return "\"" + std::string(name) + "\"";
}

std::vector<std::string> sqliteColumns(db::Database &sqlite, const std::string &table)
{
    std::vector<std::string> columns;
    auto stmt = sqlite.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    stmt.bind(1, table);
    while (stmt.step()) {
        columns.push_back(stmt.getText(0));
    }
    return columns;
}

struct PgColumn {
    bool identity = false;
};

// Keyed by name because copyTable matches columns by name, so the two engines may declare them in
// different orders. An empty map means the current schema has no such table.
std::map<std::string, PgColumn> postgresColumns(db::Database &pg, const std::string &table)
{
    std::map<std::string, PgColumn> columns;
    auto stmt = pg.prepare("SELECT column_name, is_identity FROM information_schema.columns "
                           "WHERE table_schema = current_schema() AND table_name = ?");
    stmt.bind(1, table);
    while (stmt.step()) {
        columns[stmt.getText(0)] = PgColumn {stmt.getText(1) == "YES"};
    }
    return columns;
}

std::vector<std::string> postgresTables(db::Database &pg)
{
    std::vector<std::string> tables;
    auto stmt = pg.prepare("SELECT table_name FROM information_schema.tables "
                           "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE' ORDER BY table_name");
    while (stmt.step()) {
        tables.push_back(stmt.getText(0));
    }
    return tables;
}

// The first table of the target's schema holding a row; its version record does not count.
std::optional<std::string> firstNonEmptyTable(db::Database &pg)
{
    for (const auto &table : postgresTables(pg)) {
        if (table == "schema_version") {
            continue;
        }
        // EXISTS can stop at the first row, so a large table costs no full count. The query
        // returns one row either way, hence the single step without a loop.
        auto stmt = pg.prepare("SELECT EXISTS (SELECT 1 FROM " + identifier(table) + ")");
        stmt.step();
        if (stmt.getInt(0) != 0) {
            return table;
        }
    }
    return std::nullopt;
}

std::int64_t countRows(db::Database &database, const std::string &table)
{
    auto stmt = database.prepare("SELECT COUNT(*) FROM " + identifier(table));
    stmt.step();
    return stmt.getInt(0);
}

// PostgreSQL takes parameters as C strings, so an embedded NUL would silently cut the text.
void checkStorable(const db::SqlValue &value, const std::string &table, const std::string &column)
{
    // Text holding "ab", a NUL and "c" would arrive as "ab". Only the string alternative is
    // tested; the other kinds of value pass.
    if (const auto *text = std::get_if<std::string>(&value); text != nullptr && text->find('\0') != std::string::npos) {
        throw std::runtime_error(
            "a value of " + table + "." + column + " holds a NUL character, which PostgreSQL cannot store");
    }
}

class Copier {
public:
    // Keeps references to both databases and to `err`, so all three must outlive the Copier. It
    // opens no transaction of its own: the caller opens one on each side before the first call.
    Copier(db::Database &sqlite, db::Database &pg, std::filesystem::path uploads, std::ostream &err)
        : m_sqlite(sqlite)
        , m_pg(pg)
        , m_uploads(std::move(uploads))
        , m_err(err)
    { }

    // Refuses a source holding a table this version does not know: its rows would be left behind.
    void checkSourceTables()
    {
        std::set<std::string> known = {kAvatars};
        for (const auto &table : kTables) {
            known.insert(table.name);
        }
        // In LIKE a bare underscore matches any character, so it is escaped to exclude just the
        // names that start with `sqlite_`, which SQLite keeps for itself.
        auto stmt = m_sqlite.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        while (stmt.step()) {
            if (known.count(stmt.getText(0)) == 0) {
                throw Refused("the source has a table this version cannot copy: " + stmt.getText(0));
            }
        }
    }

    // Works out the shared column list, builds one SELECT and one INSERT from it, and streams the
    // rows across one at a time. Values of the `later` column are held back and written by a
    // second pass of UPDATEs. Any mismatch in tables, columns or row counts throws, which leaves
    // the caller's transaction uncommitted.
    void copyTable(const TableCopy &table)
    {
        const std::string name = table.name;
        const auto source = sqliteColumns(m_sqlite, name);
        const auto target = postgresColumns(m_pg, name);
        if (source.empty() || target.empty()) {
            throw std::runtime_error(
                "table " + name + " is missing from the " + (source.empty() ? "source" : "target"));
        }
        // SQLite's implicit rowid keeps insertion order; PostgreSQL has a column standing in for it.
        const bool withRowid
            = target.count("rowid") != 0 && std::find(source.begin(), source.end(), "rowid") == source.end();
        std::vector<std::string> columns;
        if (withRowid) {
            columns.push_back("rowid");
        }
        for (const auto &column : source) {
            // A source column unknown to the target stops the run, since its values would be lost.
            // The reverse is allowed: a column that only the target has is left out of the INSERT
            // and takes its default.
            if (target.count(column) == 0) {
                throw std::runtime_error("column " + name + "." + column + " has no place in the target");
            }
            columns.push_back(column);
        }
        std::string select = "SELECT ";
        std::string insert = "INSERT INTO " + identifier(name) + " (";
        std::string values;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            select += (i == 0 ? "" : ", ") + (withRowid && i == 0 ? std::string("rowid") : identifier(columns[i]));
            insert += (i == 0 ? "" : ", ") + identifier(columns[i]);
            values += i == 0 ? "?" : ", ?";
        }
        select += " FROM " + identifier(name) + " ORDER BY rowid";
        insert += ") VALUES (" + values + ")";

        int laterIndex = -1;
        int idIndex = -1;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (table.later != nullptr && columns[i] == table.later) {
                laterIndex = static_cast<int>(i);
            }
            if (columns[i] == "id") {
                idIndex = static_cast<int>(i);
            }
        }
        // Checked before any row is read: without the `later` index its values would go in
        // directly and could name a row not yet there, and without `id` the second pass could not
        // find its rows.
        if (table.later != nullptr && (laterIndex < 0 || idIndex < 0)) {
            throw std::runtime_error("table " + name + " lacks its id or " + table.later + " column");
        }

        // Pairs of row id and held-back value, kept in memory until the whole table is in. It
        // grows with the number of rows whose `later` column is not null.
        std::vector<std::pair<db::SqlValue, db::SqlValue>> later;
        std::int64_t rows = 0;
        auto read = m_sqlite.prepare(select);
        while (read.step()) {
            auto write = m_pg.prepare(insert);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const int column = static_cast<int>(i);
                auto value = read.getValue(column);
                checkStorable(value, name, columns[i]);
                // If task 7 has parent_id 9, row 9 is not in the target yet. Row 7 goes in with a
                // null parent and the pair (7, 9) waits for the UPDATE after the loop. A null
                // parent needs no second visit and takes the ordinary branch.
                if (column == laterIndex && !std::holds_alternative<db::Null>(value)) {
                    later.emplace_back(read.getValue(idIndex), std::move(value));
                    write.bindNull(column + 1);
                } else {
                    // Result columns count from 0 and parameters from 1, hence the + 1 here and in
                    // bindNull.
                    write.bind(column + 1, value);
                }
            }
            write.run();
            if (++rows % kProgressEvery == 0) {
                m_err << "  " << name << ": " << rows << " rows…" << std::endl;
            }
        }
        if (!later.empty()) {
            const std::string update = "UPDATE " + identifier(name) + " SET " + identifier(table.later) + " = ? WHERE "
                + identifier("id") + " = ?";
            for (const auto &[id, value] : later) {
                m_pg.prepare(update).bind(1, value).bind(2, id).run();
            }
        }
        // Both sides agree or nothing is kept.
        const auto copied = countRows(m_pg, name);
        if (copied != rows) {
            throw std::runtime_error("table " + name + " has " + std::to_string(copied)
                + " rows in the target after copying " + std::to_string(rows));
        }
        m_err << "  " << name << ": " << rows << (rows == 1 ? " row" : " rows") << std::endl;
        m_rows += rows;
        ++m_tables;
    }

    // Rows of SQLite's own avatars table (normally none), then the uploaded files users refer to.
    void copyAvatars()
    {
        // Names already inserted, from either source. It keeps a file from being inserted again
        // under a name the table has supplied, and its size is the number of images reported.
        std::set<std::string> stored;
        {
            auto read = m_sqlite.prepare("SELECT name, content_type, data, created_at FROM avatars ORDER BY rowid");
            while (read.step()) {
                avatarstore::insertRow(m_pg, read.getText(0), read.getText(1), read.getView(2), read.getText(3));
                stored.insert(read.getText(0));
            }
        }
        std::int64_t missing = 0;
        auto refs
            = m_sqlite.prepare("SELECT DISTINCT avatar FROM users WHERE substr(avatar, 1, 9) = ? ORDER BY avatar");
        refs.bind(1, kUploadPrefix);
        while (refs.step()) {
            const std::string name = refs.getText(0).substr(kUploadPrefix.size());
            if (stored.count(name) != 0) {
                continue;
            }
            const auto path = m_uploads / name;
            std::error_code ec;
            // The name test stands first so that a name failing it is not looked up on disk. Both
            // cases count as missing and leave the migration running.
            if (!users::isUploadName(name) || !std::filesystem::is_regular_file(path, ec)) {
                ++missing;
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // A file that is there but cannot be opened ends the run, unlike a missing one,
            // because going on would drop an image that exists.
            if (!in) {
                throw std::runtime_error("cannot read the avatar " + path.string());
            }
            // A file carries no creation record, so its modification time stands in for
            // created_at.
            avatarstore::insertRow(m_pg, name, "image/jpeg", bytes.str(), timeutil::formatIso(modifiedMs(path)));
            stored.insert(name);
        }
        m_avatars = static_cast<std::int64_t>(stored.size());
        m_err << "  avatars: " << m_avatars << (m_avatars == 1 ? " image" : " images");
        if (missing > 0) {
            // Their users keep the link; it answers "not found", as it did before the move.
            m_err << " (" << missing << " referenced but not found in " << m_uploads.string() << ")";
        }
        m_err << std::endl;
    }

    // Identity columns continue after the copied values, so new rows get fresh ones.
    void advanceSequences()
    {
        // Inserting explicit ids does not move a PostgreSQL sequence, so without this step new
        // rows would be given ids already taken. The step must follow all copying, since it reads
        // the highest value from the target itself.
        std::vector<std::string> tables;
        for (const auto &table : kTables) {
            tables.emplace_back(table.name);
        }
        tables.emplace_back(kAvatars);
        for (const auto &table : tables) {
            for (const auto &[column, info] : postgresColumns(m_pg, table)) {
                if (!info.identity) {
                    continue;
                }
                auto max = m_pg.prepare("SELECT MAX(" + identifier(column) + ") FROM " + identifier(table));
                max.step();
                // MAX over an empty table is null; its sequence stays at its start.
                if (max.isNull(0)) {
                    continue;
                }
                const auto highest = max.getInt(0);
                // After setval with 41 the next generated value is 42.
                m_pg.prepare("SELECT setval(pg_get_serial_sequence(?, ?), ?)")
                    .bind(1, table)
                    .bind(2, column)
                    .bind(3, highest)
                    .run();
            }
        }
    }

    std::int64_t rows() const { return m_rows; }
    std::int64_t tables() const { return m_tables; }
    std::int64_t avatars() const { return m_avatars; }

private:
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it is turned into milliseconds since 1970. If the time cannot be read, the present
    // moment is used and the avatar is still copied.
    static std::int64_t modifiedMs(const std::filesystem::path &path)
    {
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(path, ec);
        if (ec) {
            return SystemClock().nowMs();
        }
        const auto system = std::chrono::file_clock::to_sys(written);
        return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
    }

    db::Database &m_sqlite;
    db::Database &m_pg;
    std::filesystem::path m_uploads;
    std::ostream &m_err;
    std::int64_t m_rows = 0;
    std::int64_t m_tables = 0;
    std::int64_t m_avatars = 0;
};

struct Arguments {
    std::string from;
    std::string to;
    std::string uploads;
    bool help = false;
};

// Empty on success, else what is wrong with the command line.
std::string parseArguments(const std::vector<std::string> &args, Arguments &parsed)
{
    // Accepts both "--from X" and "--from=X". A repeated flag overwrites the earlier value, and
    // --help does not end the loop, so a mistake after it is still reported.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        // Splits at the first equals sign, so --to=URL?a=b keeps "URL?a=b" whole as the value.
        if (const auto equals = flag.find('='); flag.starts_with("--") && equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag.erase(equals);
        }
        if (flag == "--help" || flag == "-h") {
            parsed.help = true;
            continue;
        }
        std::string *slot = flag == "--from" ? &parsed.from
            : flag == "--to"                 ? &parsed.to
            : flag == "--uploads"            ? &parsed.uploads
                                             : nullptr;
        if (slot == nullptr) {
            return "unknown argument " + args[i];
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return flag + " needs a value";
            }
            // Steps over the value so that the loop does not read it as a flag. It is taken as it
            // stands, even when it begins with dashes.
            value = args[++i];
        }
        if (value->empty()) {
            return flag + " needs a value";
        }
        *slot = *value;
    }
    return {};
}

} // namespace

int runMigrateCommand(const std::vector<std::string> &args, const GetEnv &getEnv, std::ostream &out, std::ostream &err)
{
    Arguments parsed;
    if (const auto error = parseArguments(args, parsed); !error.empty()) {
        err << "corvane-service: " << error << "\n" << kUsage;
        return 2;
    }
    if (parsed.help) {
        out << kUsage;
        return 0;
    }
    // An empty value was turned down by the parser, so empty here means the flag was not given.
    // The flag therefore wins over the environment.
    if (parsed.to.empty()) {
        parsed.to = getEnv("CORVANE_DATABASE_URL").value_or("");
    }
    if (parsed.from.empty() || parsed.to.empty()) {
        err << "corvane-service: migrate needs --from and --to\n" << kUsage;
        return 2;
    }
    db::DatabaseTarget from;
    db::DatabaseTarget to;
    try {
        from = db::DatabaseTarget::parse(parsed.from);
        to = db::DatabaseTarget::parse(parsed.to);
    } catch (const std::exception &error) {
        err << "corvane-service: " << error.what() << "\n" << kUsage;
        return 2;
    }
    // A database URL can carry a password, so messages use Config's display form of it instead of
    // the argument itself.
    Config shown;
    shown.database = parsed.to;
    const std::string toDisplay = shown.databaseForDisplay();
    if (from.kind != db::EngineKind::Sqlite || from.location == ":memory:") {
        err << "corvane-service: --from must be a SQLite database file\n" << kUsage;
        return 2;
    }
    if (to.kind != db::EngineKind::Postgres) {
        err << "corvane-service: --to must be a postgresql:// URL, not " << toDisplay << "\n" << kUsage;
        return 2;
    }
    const std::filesystem::path sourcePath(from.location);
    std::error_code ec;
    // Never create a database where a mistyped path points.
    if (!std::filesystem::is_regular_file(sourcePath, ec)) {
        err << "corvane-service: no SQLite database at " << sourcePath.string() << "\n";
        return 1;
    }
    // For data/app.db the default is data/uploads. The directory need not exist: files not found
    // there are counted as missing.
    const std::filesystem::path uploads
        = parsed.uploads.empty() ? sourcePath.parent_path() / "uploads" : std::filesystem::path(parsed.uploads);

    try {
        db::Database sqlite(from);
        const int sourceVersion = db::migrate(sqlite);
        db::Database pg(to);
        // Checked before the schema is touched, and again inside the copy's transaction.
        if (const auto table = firstNonEmptyTable(pg)) {
            throw Refused("the target already holds data (table " + *table + "); migrate only into an empty database");
        }
        const int targetVersion = db::migrate(pg);
        // copyTable takes for granted that both sides have the tables of this build, so each must
        // report exactly this service's version, neither older nor newer.
        if (sourceVersion != db::schemaVersion() || targetVersion != db::schemaVersion()) {
            throw Refused("schema versions differ (source " + std::to_string(sourceVersion) + ", target "
                + std::to_string(targetVersion) + ", this service " + std::to_string(db::schemaVersion())
                + "); use the service version that wrote the newer one");
        }
        err << "corvane-service: copying " << sourcePath.string() << " to " << toDisplay << std::endl;
        Copier copier(sqlite, pg, uploads, err);
        // One read snapshot of the source, should a service still be writing to it.
        db::Transaction snapshot(sqlite);
        // Runs inside the snapshot, so the list of tables and the rows read later come from the
        // same state of the source.
        copier.checkSourceTables();
        db::Transaction tx(pg);
        // Rows may have arrived since the first test, for instance from a service started on the
        // target in between.
        if (const auto table = firstNonEmptyTable(pg)) {
            throw Refused("the target already holds data (table " + *table + "); migrate only into an empty database");
        }
        for (const auto &table : kTables) {
            copier.copyTable(table);
        }
        copier.copyAvatars();
        copier.advanceSequences();
        // The summary and status 0 come after this line, so a commit that throws is reported as a
        // failure.
        tx.commit();
        out << "copied " << copier.rows() << " rows in " << copier.tables() << " tables and " << copier.avatars()
            << (copier.avatars() == 1 ? " avatar" : " avatars") << " from " << sourcePath.string() << " to "
            << toDisplay << "\n";
        return 0;
    } catch (const Refused &refused) {
        err << "corvane-service: refused: " << refused.what() << "; no rows were copied\n";
    } catch (const std::exception &error) {
        err << "corvane-service: migration failed, nothing was copied: " << error.what() << "\n";
    }
    return 1;
}

} // namespace corvane::app
