/*
 * Speaks to PostgreSQL through libpq, behind the Connection and StatementImpl interfaces.
 * PgConnection::prepare() rewrites the placeholders to $N and prepares the text on the server
 * under a generated name; the PgStatement it returns collects parameters as text, executes on the
 * first step() and then walks the result held in memory. A failed prepare, script or step goes
 * through throwFailure(), which tells a lost connection from a plain error. Statements refer to
 * their connection and must be destroyed before it, as their destructor uses it.
 */
#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include <libpq-fe.h>

#include "db/DbError.h"
#include "db/Engine.h"

namespace corvane::db {

namespace {

// Type ids from PostgreSQL's catalogue (pg_type.oid); stable across versions.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// Whether a failed statement lost the connection rather than failing by itself. Not every libpq
// marks the connection bad when the server went away (a restart, pg_terminate_backend, a cut, a
// pooler passing the server's goodbye on): errors of libpq's own carry no SQLSTATE, and the
// server's last words are a connection exception (class 08) or an operator intervention that
// ends the session (57P01 shutdown .. 57P05 idle timeout).
bool lostConnection(PGconn *conn, const PGresult *result)
{
    if (PQstatus(conn) == CONNECTION_BAD) {
        return true;
    }
    const char *state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state == nullptr) {
        return true;
    }
    const std::string_view code(state);
    // 57P01 counts as lost, while 57014, a cancelled query, does not: it shares only the class 57
    // and leaves the session usable. A constraint violation such as 23505 is an ordinary error
    // too.
    return code.starts_with("08") || code.starts_with("57P");
}

std::string firstLine(const char *message)
{
    std::string text = message != nullptr ? message : "unknown error";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class PgConnection;

class PgStatement : public StatementImpl {
public:
    PgStatement(PgConnection &connection, std::string name, int params, std::uint64_t generation)
        : m_connection(connection)
        , m_name(std::move(name))
        , m_params(static_cast<std::size_t>(params))
        , m_generation(generation)
    { }
    ~PgStatement() override;

    void bindInt(int index, std::int64_t value) override { slot(index) = std::to_string(value); }
    void bindDouble(int index, double value) override
    {
        // to_chars writes the shortest digits that read back as the same double, with a point in
        // any locale: 0.1 is sent as "0.1". The longest such text has 24 characters, so 32 are
        // enough.
        char buffer[32];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        slot(index) = std::string(buffer, end);
    }
    void bindText(int index, std::string_view value) override { slot(index) = std::string(value); }
    void bindNull(int index) override { slot(index).reset(); }

    bool step() override;
    void reset() override
    {
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
        m_rows = 0;
        for (auto &param : m_params) {
            param.reset();
        }
    }
    // False again once step() has passed the last row, even before reset(): with two rows it holds
    // while m_row is 0 or 1 and ends when m_row reaches 2.
    bool busy() const override { return m_result != nullptr && m_row < m_rows; }

    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    // Values arrive as text, booleans as "t" or "f"; NULL and empty text give 0. With "12.0"
    // from_chars stops at the point, so the text is not used up and getDouble() takes over; "12.7"
    // is cut to 12.
    std::int64_t getInt(int column) const override
    {
        const std::string_view text = getView(column);
        if (text == "t") {
            return 1;
        }
        if (text == "f" || text.empty()) {
            return 0;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) {
            // A numeric aggregate ("12.0") read as a whole number.
            return static_cast<std::int64_t>(getDouble(column));
        }
        return value;
    }
    double getDouble(int column) const override
    {
        const std::string text(getView(column));
        return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
    }
    std::string_view getView(int column) const override
    {
        if (PQgetisnull(m_result, m_row, column) != 0) {
            return {};
        }
        return {PQgetvalue(m_result, m_row, column), static_cast<std::size_t>(PQgetlength(m_result, m_row, column))};
    }
    ColumnType columnType(int column) const override
    {
        if (isNull(column)) {
            return ColumnType::Null;
        }
        switch (PQftype(m_result, column)) {
        case kBoolOid:
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
            return ColumnType::Integer;
        case kFloat4Oid:
        case kFloat8Oid:
        case kNumericOid:
            return ColumnType::Real;
        default:
            return ColumnType::Text;
        }
    }

private:
    std::optional<std::string> &slot(int index)
    {
        if (index < 1 || static_cast<std::size_t>(index) > m_params.size()) {
            throw DbError("bind index " + std::to_string(index) + " out of range");
        }
        return m_params[static_cast<std::size_t>(index - 1)];
    }

    PgConnection &m_connection;
    std::string m_name;
    std::vector<std::optional<std::string>> m_params;
    std::uint64_t m_generation;
    PGresult *m_result = nullptr;
    int m_row = -1;
    int m_rows = 0;
};

class PgConnection : public Connection {
public:
    explicit PgConnection(std::string url)
        : m_url(std::move(url))
    {
        connect();
    }
    ~PgConnection() override { PQfinish(m_conn); }

    EngineKind kind() const override { return EngineKind::Postgres; }

    std::unique_ptr<StatementImpl> prepare(const std::string &sql) override
    {
        const std::string text = toPostgresPlaceholders(sql);
        // The counter goes on across reopen(), so no name is used twice in the life of this
        // object. The call below gives no parameter types, so the server infers them from the SQL.
        const std::string name = "s" + std::to_string(++m_statements);
        PGresult *result = PQprepare(m_conn, name.c_str(), text.c_str(), 0, nullptr);
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            throwFailure("prepare failed", result, " in " + sql);
        }
        PQclear(result);
        PGresult *described = PQdescribePrepared(m_conn, name.c_str());
        const int params = PQresultStatus(described) == PGRES_COMMAND_OK ? PQnparams(described) : 0;
        PQclear(described);
        return std::make_unique<PgStatement>(*this, name, params, m_generation);
    }

    void execScript(const std::string &sql) override
    {
        // PQexec accepts several statements in one string but hands back only the last result, so
        // after a script changes() reflects its last statement, or keeps its value if that one
        // wrote no rows by INSERT, UPDATE or DELETE.
        PGresult *result = PQexec(m_conn, sql.c_str());
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throwFailure("exec failed", result);
        }
        noteChanges(result);
        PQclear(result);
    }

    std::int64_t changes() const override { return m_changes; }
    bool broken() const override { return m_lost || PQstatus(m_conn) == CONNECTION_BAD; }
    void reopen() override
    {
        // Raised before connect() can throw: statements of the old session then skip their
        // DEALLOCATE, as their names ended with that session. If connect() fails, m_conn stays
        // null, which PQstatus reports as bad, so broken() holds and reopen() can be tried again.
        ++m_generation;
        PQfinish(m_conn);
        m_conn = nullptr;
        m_lost = false;
        connect();
    }

    PGconn *handle() const { return m_conn; }
    // A statement failed (`result`, cleared here): because the connection went, which a new one
    // mends, or for itself.
    [[noreturn]] void throwFailure(const std::string &what, PGresult *result, const std::string &context = "")
    {
        const std::string message = what + ": " + firstLine(PQresultErrorMessage(result)) + context;
        const bool lost = lostConnection(m_conn, result);
        PQclear(result);
        if (lost) {
            m_lost = true; // reopened before the next use, outside a transaction
            throw DbUnavailable(message);
        }
        throw DbError(message);
    }
    std::uint64_t generation() const { return m_generation; }
    void noteChanges(PGresult *result)
    {
        // Like SQLite's count: only rows written by INSERT, UPDATE or DELETE.
        const std::string_view command = PQcmdStatus(result) != nullptr ? PQcmdStatus(result) : "";
        const bool write
            = command.rfind("INSERT", 0) == 0 || command.rfind("UPDATE", 0) == 0 || command.rfind("DELETE", 0) == 0;
        const char *tuples = PQcmdTuples(result);
        // Inserting three rows gives the tag "INSERT 0 3", from which PQcmdTuples returns "3". A
        // SELECT carries a count as well, which the check above keeps out of m_changes.
        if (write && tuples != nullptr && *tuples != '\0') {
            m_changes = std::strtoll(tuples, nullptr, 10);
        }
    }

private:
    void connect()
    {
        m_conn = PQconnectdb(m_url.c_str());
        // PQconnectdb normally returns an object even when connecting failed, and it has to be
        // freed here: after a throw out of the constructor the destructor does not run.
        if (PQstatus(m_conn) != CONNECTION_OK) {
            // libpq's message names the host and the reason, never the password.
            const std::string message = firstLine(PQerrorMessage(m_conn));
            PQfinish(m_conn);
            m_conn = nullptr;
            throw DbUnavailable("cannot connect to PostgreSQL: " + message);
        }
        PQsetClientEncoding(m_conn, "UTF8");
        // Notices (e.g. "relation already exists, skipping") are not errors; keep them off stderr.
        PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr);
    }

    std::string m_url;
    PGconn *m_conn = nullptr;
    std::uint64_t m_statements = 0;
    std::uint64_t m_generation = 0;
    std::int64_t m_changes = 0;
    bool m_lost = false;
};

PgStatement::~PgStatement()
{
    PQclear(m_result);
    if (m_generation == m_connection.generation() && !m_connection.broken()) {
        // Only our own generated name goes into this text.
        PQclear(PQexec(m_connection.handle(), ("DEALLOCATE " + m_name).c_str()));
    }
}

// Moves to the next row, executing first if there is no result yet. With two rows m_row goes from
// -1 to 0, to 1 and then to 2, where it stays: further calls return false without running the
// statement again until reset(). A statement that yields no rows returns false from its first
// call.
bool PgStatement::step()
{
    if (m_result == nullptr) {
        std::vector<const char *> values(m_params.size());
        for (std::size_t i = 0; i < m_params.size(); ++i) {
            values[i] = m_params[i] ? m_params[i]->c_str() : nullptr;
        }
        m_result = PQexecPrepared(
            m_connection.handle(), m_name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(m_result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            PGresult *failed = m_result;
            // throwFailure() clears the result, so the member lets go of it first; otherwise
            // reset() or the destructor would clear it a second time.
            m_result = nullptr;
            m_connection.throwFailure("step failed", failed);
        }
        m_connection.noteChanges(m_result);
        m_rows = PQntuples(m_result);
        m_row = -1;
    }
    if (m_row < m_rows) {
        ++m_row;
    }
    return m_row < m_rows;
}

} // namespace

// Bare marks are numbered in order of appearance: "a = ? AND b = ?" becomes "a = $1 AND b = $2". A
// numbered "?2" becomes "$2" and leaves that count alone. A question mark outside quotes and line
// comments is taken for a placeholder, whatever it was meant as.
std::string toPostgresPlaceholders(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            out += c;
            // A doubled quote, as in 'it''s', closes and reopens at once, so the text after it
            // still counts as quoted.
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // The comment is copied whole, so an apostrophe in it cannot open a quoted stretch.
            // Setting i to stop - 1 makes the loop go on at the line break, which is copied like
            // other text.
            const auto end = sql.find('\n', i);
            const auto stop = end == std::string_view::npos ? sql.size() : end;
            out.append(sql.substr(i, stop - i));
            i = stop - 1;
        } else if (c == '?') {
            std::size_t j = i + 1;
            while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') {
                ++j;
            }
            if (j > i + 1) {
                out += '$';
                out.append(sql.substr(i + 1, j - i - 1));
                i = j - 1;
            } else {
                out += '$' + std::to_string(++next);
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::unique_ptr<Connection> openPostgres(const std::string &url)
{
    return std::make_unique<PgConnection>(url);
}

} // namespace corvane::db
