// Writing and reading session records. Every value is a bound parameter.
#include "station/records/RecordStore.h"

#include "station/records/OpenDatabase.h"
#include "station/records/RecordStats.h"
#include "station/records/Schema.h"

namespace {

const char kSessionColumns[] =
    "id, station, tester, board, tested_at, report_name, report_text, signature, imported, "
    "recorded_at";

std::string JoinWords(const std::vector<int64_t>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i ? "," : "") + std::to_string(words[i]);
    return text;
}

std::vector<int64_t> SplitWords(const std::string& text)
{
    std::vector<int64_t> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        words.push_back(SqlNumber(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return words;
}

// time completed to the length of "YYYY-MM-DD HH:MM:SS" from the same places of rest.
std::string WholeTime(const std::string& time, const std::string& rest)
{
    return time.size() >= rest.size() ? time.substr(0, rest.size())
                                      : time + rest.substr(time.size());
}

SqlValue Optional(const std::optional<int64_t>& v)
{
    return v ? SqlValue(std::to_string(*v)) : std::nullopt;
}

std::optional<int64_t> OptionalNumber(const SqlValue& v)
{
    return v ? std::optional<int64_t>(SqlNumber(*v)) : std::nullopt;
}

SessionRecord SessionFromRow(const SqlRow& r)
{
    SessionRecord s;
    s.id = r[0].value_or("");
    s.station = r[1].value_or("");
    s.tester = r[2].value_or("");
    s.board = r[3].value_or("");
    s.testedAt = r[4].value_or("");
    s.reportName = r[5].value_or("");
    s.reportText = r[6].value_or("");
    s.signature = r[7].value_or("");
    s.imported = r[8].value_or("0") != "0";
    s.recordedAt = r[9].value_or("");
    return s;
}

}  // namespace

std::unique_ptr<RecordStore> RecordStore::Open(const std::string& location, std::string* error,
                                               DatabaseAbsent absent)
{
    std::unique_ptr<SqlConnection> db = OpenSqlConnection(location, error, absent);
    if (!db) return nullptr;
    if (absent == DatabaseAbsent::Refuse) {
        // An empty database is not one to read: nothing would be found in it, silently.
        std::string why;
        if (!db->Run("SELECT MAX(version) FROM schema_version", {}, nullptr, &why)) {
            *error = "it holds no records (no schema_version table): not a results database";
            return nullptr;
        }
    }
    if (!MigrateSchema(*db, error)) return nullptr;
    return std::make_unique<RecordStore>(std::move(db));
}

bool RecordStore::Add(const SessionRecord& record, bool* added, std::string* error)
{
    *added = false;
    if (!db_->BeginWrite(false, error)) return false;
    auto rollBack = [this] {
        std::string ignored;
        db_->Run("ROLLBACK", &ignored);
        return false;
    };
    std::vector<SqlRow> inserted;
    if (!db_->Run("INSERT INTO sessions (id, station, tester, board, tested_at, overall, "
                  "report_name, report_text, signature, imported, recorded_at) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
                  "ON CONFLICT (id) DO NOTHING RETURNING id",
                  {record.id, record.station, record.tester, record.board, record.testedAt,
                   OverallResult(record), record.reportName, record.reportText, record.signature,
                   std::string(record.imported ? "1" : "0"), record.recordedAt},
                  &inserted, error))
        return rollBack();
    for (const RowRecord& row : inserted.empty() ? std::vector<RowRecord>{} : record.rows) {
        if (!db_->Run("INSERT INTO session_rows (session_id, row_number, test, verdict, "
                      "shown_text, status_code, error_code, data_words, duration_ms) "
                      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                      {record.id, std::to_string(row.row), row.test, row.verdict, row.shownText,
                       Optional(row.statusCode), Optional(row.errorCode), JoinWords(row.dataWords),
                       std::to_string(row.durationMs)},
                      nullptr, error))
            return rollBack();
    }
    if (!db_->Run("COMMIT", error)) return rollBack();
    *added = !inserted.empty();
    return true;
}

bool RecordStore::LoadRows(SessionRecord& record, std::string* error)
{
    std::vector<SqlRow> rows;
    if (!db_->Run("SELECT row_number, test, verdict, shown_text, status_code, error_code, "
                  "data_words, duration_ms FROM session_rows WHERE session_id = $1 "
                  "ORDER BY row_number",
                  {record.id}, &rows, error))
        return false;
    for (const SqlRow& r : rows) {
        RowRecord row;
        row.row = static_cast<int>(SqlNumber(r[0].value_or("0")));
        row.test = r[1].value_or("");
        row.verdict = r[2].value_or("");
        row.shownText = r[3].value_or("");
        row.statusCode = OptionalNumber(r[4]);
        row.errorCode = OptionalNumber(r[5]);
        row.dataWords = SplitWords(r[6].value_or(""));
        row.durationMs = SqlNumber(r[7].value_or("0"));
        record.rows.push_back(std::move(row));
    }
    return true;
}

std::string RecordFilterConditions(const RecordFilter& filter, std::vector<SqlValue>* params)
{
    std::string sql;
    auto where = [&](const char* condition, const std::string& value) {
        params->push_back(value);
        sql += std::string(" AND ") + condition + " $" + std::to_string(params->size());
    };
    if (!filter.board.empty()) where("board =", filter.board);
    if (!filter.tester.empty()) where("tester =", filter.tester);
    if (!filter.station.empty()) where("station =", filter.station);
    // Bounds as whole "YYYY-MM-DD HH:MM:SS" texts, so every collation orders them as times; a
    // day alone as an upper bound takes in the whole of that day.
    if (!filter.from.empty()) where("tested_at >=", WholeTime(filter.from, "0000-01-01 00:00:00"));
    if (!filter.to.empty()) where("tested_at <=", WholeTime(filter.to, "9999-12-31 23:59:59"));
    if (filter.failedOnly) sql += " AND overall = 'FAILED'";
    return sql;
}

bool RecordStore::Find(const RecordFilter& filter, std::vector<SessionRecord>* records,
                       std::string* error)
{
    std::vector<SqlValue> params;
    const std::string sql = std::string("SELECT ") + kSessionColumns +
                            " FROM sessions WHERE 1 = 1" + RecordFilterConditions(filter, &params) +
                            " ORDER BY tested_at, id";

    std::vector<SqlRow> rows;
    if (!db_->Run(sql, params, &rows, error)) return false;
    records->clear();
    for (const SqlRow& r : rows) {
        records->push_back(SessionFromRow(r));
        if (!LoadRows(records->back(), error)) return false;
    }
    return true;
}

bool RecordStore::Get(const std::string& id, SessionRecord* record, std::string* error)
{
    std::vector<SqlRow> rows;
    error->clear();
    if (!db_->Run(std::string("SELECT ") + kSessionColumns + " FROM sessions WHERE id = $1", {id},
                  &rows, error) ||
        rows.empty())
        return false;
    *record = SessionFromRow(rows[0]);
    return LoadRows(*record, error);
}

bool RecordStore::FirstSessionIds(std::unordered_set<std::string>* ids, std::string* error)
{
    std::vector<SqlRow> rows;
    if (!db_->Run("SELECT id, board, tested_at FROM sessions", {}, &rows, error)) return false;
    std::vector<SessionKey> keys;
    keys.reserve(rows.size());
    for (const SqlRow& r : rows)
        keys.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or("")});
    *ids = FirstSessions(keys);
    return true;
}

bool RecordStore::IdsByPrefix(const std::string& prefix, size_t most, std::vector<std::string>* ids,
                              std::string* error)
{
    ids->clear();
    std::vector<SqlRow> rows;
    if (!db_->Run("SELECT id FROM sessions WHERE id = $1", {prefix}, &rows, error)) return false;
    if (rows.empty() &&
        !db_->Run("SELECT id FROM sessions WHERE substr(id, 1, CAST($1 AS INTEGER)) = $2 "
                  "ORDER BY id LIMIT CAST($3 AS INTEGER)",
                  {std::to_string(prefix.size()), prefix, std::to_string(most)}, &rows, error))
        return false;
    for (const SqlRow& r : rows) ids->push_back(r[0].value_or(""));
    return true;
}

bool RecordStore::HoldsReport(const std::string& board, const std::string& reportName,
                              const std::string& reportText, bool* held, std::string* error)
{
    std::vector<SqlRow> rows;
    if (!db_->Run("SELECT id FROM sessions WHERE board = $1 AND report_name = $2 AND "
                  "report_text = $3 LIMIT 1",
                  {board, reportName, reportText}, &rows, error))
        return false;
    *held = !rows.empty();
    return true;
}
