// PostgreSQL through libpq: every value travels as a parameter of PQexecParams. libpq quotes
// pieces of the URL in its errors, so each error is masked before it leaves.
#include "station/records/PostgresConnection.h"

#include <libpq-fe.h>

#include <utility>

namespace {

// No statement waits for a lock without end: a client holding a table's lock (the schema's
// too) makes the statement fail within seconds; the station's record then waits in the spool.
const char kSessionLimits[] = "-c lock_timeout=3000";

// A server that does not answer is given up on after this many seconds, so the station is
// never held long; the record then waits in the spool.
constexpr const char kConnectTimeoutSeconds[] = "5";

// The server's notices ("relation already exists, skipping") are not the tester's business.
void IgnoreNotice(void*, const char*) {}

std::string Trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PostgresConnection : public SqlConnection {
public:
    PostgresConnection(PGconn* conn, std::string location)
        : conn_(conn), location_(std::move(location))
    {}
    using SqlConnection::Run;
    ~PostgresConnection() override { PQfinish(conn_); }

    bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
             std::string* error) override
    {
        std::vector<const char*> values;
        for (const SqlValue& v : params) values.push_back(v ? v->c_str() : nullptr);
        PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok) {
            *error = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
            if (error->empty()) *error = Trimmed(PQerrorMessage(conn_));
            *error = MaskSecrets(*error, location_);
        } else if (rows && status == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r) {
                SqlRow row;
                for (int c = 0; c < PQnfields(result); ++c) {
                    if (PQgetisnull(result, r, c))
                        row.emplace_back(std::nullopt);
                    else
                        row.emplace_back(
                            std::string(PQgetvalue(result, r, c),
                                        static_cast<size_t>(PQgetlength(result, r, c))));
                }
                rows->push_back(std::move(row));
            }
        }
        PQclear(result);
        return ok;
    }

    bool BeginWrite(bool exclusive, std::string* error) override
    {
        if (!SqlConnection::Run("BEGIN", error)) return false;
        // Stations starting together on an empty server: one migrates, the others wait for it.
        return !exclusive || Run("SELECT pg_advisory_xact_lock(7001)", {}, nullptr, error);
    }

private:
    PGconn* conn_;
    std::string location_;  // whose password no error shows
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgresConnection(const std::string& url, std::string* error)
{
    // Keywords are taken in order, a later one over an earlier: the URL (expanded, as
    // expand_dbname asks) comes last, so its own settings win over these defaults.
    const char* keywords[] = {"connect_timeout", "application_name", "options", "dbname", nullptr};
    const std::string lowerScheme = PostgresUrl(url);  // libpq knows its schemes in lower case
    const char* values[] = {kConnectTimeoutSeconds, "benchmate", kSessionLimits,
                            lowerScheme.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        *error = conn ? MaskSecrets(Trimmed(PQerrorMessage(conn)), url) : "out of memory";
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    return std::make_unique<PostgresConnection>(conn, url);
}
