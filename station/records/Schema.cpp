// Migrations, oldest first. A migration is never changed once released: a new one is added.
// The statements are plain SQL that both SQLite and PostgreSQL accept.
#include "station/records/Schema.h"

#include <vector>

#include "station/records/SessionRecord.h"

namespace {

struct Migration {
    int version;
    std::vector<const char*> statements;
};

// Named apart: one statement too long for a line, not two with a comma missing between them.
const char kSessionsByTimeWithNames[] =
    "CREATE INDEX sessions_by_time_with_names"
    " ON sessions (tested_at, id, station, tester, overall, board)";

const std::vector<Migration>& Migrations()
{
    static const std::vector<Migration> migrations = {
        {1,
         {"CREATE TABLE sessions ("
          " id TEXT PRIMARY KEY,"
          " station TEXT NOT NULL,"
          " tester TEXT NOT NULL,"
          " board TEXT NOT NULL,"
          " tested_at TEXT NOT NULL,"
          " overall TEXT NOT NULL,"
          " report_name TEXT NOT NULL,"
          " report_text TEXT NOT NULL,"
          " signature TEXT NOT NULL,"
          " imported INTEGER NOT NULL,"
          " recorded_at TEXT NOT NULL)",
          "CREATE TABLE session_rows ("
          " session_id TEXT NOT NULL REFERENCES sessions (id),"
          " row_number INTEGER NOT NULL,"
          " test TEXT NOT NULL,"
          " verdict TEXT NOT NULL,"
          " shown_text TEXT NOT NULL,"
          " status_code BIGINT,"
          " error_code BIGINT,"
          " data_words TEXT NOT NULL,"
          " duration_ms BIGINT NOT NULL,"
          " PRIMARY KEY (session_id, row_number))"}},
        {2,
         {"CREATE INDEX sessions_by_board ON sessions (board)",
          "CREATE INDEX sessions_by_time ON sessions (tested_at)"}},
        // The dashboard's questions: the sessions of a time range with the names each is
        // counted under (the whole answer from the index), a board's sessions in time order,
        // the failed sessions of a time range, and those recorded lately.
        {3,
         {kSessionsByTimeWithNames,
          "CREATE INDEX sessions_by_board_and_time ON sessions (board, tested_at, id)",
          "CREATE INDEX sessions_failed_by_time ON sessions (overall, tested_at, id)",
          "CREATE INDEX sessions_by_recorded_at ON sessions (recorded_at)",
          "DROP INDEX sessions_by_board", "DROP INDEX sessions_by_time"}},
    };
    return migrations;
}

}  // namespace

int CurrentSchemaVersion() { return Migrations().back().version; }

int SchemaVersion(SqlConnection& db, std::string* error)
{
    std::vector<SqlRow> rows;
    if (!db.Run("CREATE TABLE IF NOT EXISTS schema_version ("
                " version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)",
                error) ||
        !db.Run("SELECT MAX(version) FROM schema_version", {}, &rows, error))
        return -1;
    return rows.empty() || !rows[0][0] ? 0 : static_cast<int>(SqlNumber(*rows[0][0]));
}

bool MigrateSchemaTo(SqlConnection& db, int target, std::string* error)
{
    if (!db.BeginWrite(true, error)) return false;
    auto rollBack = [&db] {
        std::string ignored;
        db.Run("ROLLBACK", &ignored);
        return false;
    };
    const int version = SchemaVersion(db, error);
    if (version < 0) return rollBack();
    if (version > CurrentSchemaVersion()) {
        *error = "the database's schema (version " + std::to_string(version) +
                 ") is newer than this program knows (version " +
                 std::to_string(CurrentSchemaVersion()) + ")";
        return rollBack();
    }
    for (const Migration& m : Migrations()) {
        if (m.version <= version || m.version > target) continue;
        for (const char* statement : m.statements)
            if (!db.Run(statement, error)) return rollBack();
        if (!db.Run("INSERT INTO schema_version (version, applied_at) VALUES ($1, $2)",
                    {std::to_string(m.version), UtcNowText()}, nullptr, error))
            return rollBack();
    }
    return db.Run("COMMIT", error) || rollBack();
}

bool MigrateSchema(SqlConnection& db, std::string* error)
{
    return MigrateSchemaTo(db, CurrentSchemaVersion(), error);
}
