// SQLite through its own C library: prepared statements, values bound by parameter name.
#include "station/records/SqliteConnection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

// Concurrent stations on one file wait for each other's writes this long at most; a file
// locked for longer fails the statement, and the record waits in the spool.
constexpr int kBusyTimeoutMs = 3000;

class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    using SqlConnection::Run;
    ~SqliteConnection() override { sqlite3_close(db_); }

    bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
             std::string* error) override
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK)
            return Fail(error);
        bool ok = true;
        for (size_t i = 0; ok && i < params.size(); ++i) {
            const std::string name = "$" + std::to_string(i + 1);
            const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
            if (index == 0) continue;  // the statement does not use this one
            ok = (params[i]
                      ? sqlite3_bind_text(stmt, index, params[i]->data(),
                                          static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                      : sqlite3_bind_null(stmt, index)) == SQLITE_OK;
        }
        int step = SQLITE_DONE;
        while (ok && (step = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!rows) continue;
            SqlRow row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL || !text)
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(
                        std::string(reinterpret_cast<const char*>(text),
                                    static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
            }
            rows->push_back(std::move(row));
        }
        ok = ok && step == SQLITE_DONE;
        if (!ok) *error = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return ok;
    }

    bool BeginWrite(bool, std::string* error) override
    {
        // IMMEDIATE takes the file's write lock at once: two stations never both read and
        // then find they cannot write.
        return SqlConnection::Run("BEGIN IMMEDIATE", error);
    }

private:
    bool Fail(std::string* error)
    {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    sqlite3* db_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqliteConnection(const std::string& path, DatabaseAbsent absent,
                                                    std::string* error)
{
    struct stat st {};
    if (absent == DatabaseAbsent::Refuse && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        *error = "there is no database file " + path + " (none is made for reading)";
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int create = absent == DatabaseAbsent::Create ? SQLITE_OPEN_CREATE : 0;
    const int flags = SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    auto connection = std::make_unique<SqliteConnection>(db);
    if (!connection->Run("PRAGMA foreign_keys = ON", error)) return nullptr;
    return connection;
}
