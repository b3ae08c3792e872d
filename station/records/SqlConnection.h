// A connection to the results database, the same for every kind of database: one statement
// at a time, with its values always bound as parameters ($1, $2, ... in the statement text,
// each numbered in the order it first appears), never pasted into the text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/records/DatabaseLocation.h"

using SqlValue = std::optional<std::string>;  // nullopt: SQL NULL
using SqlRow = std::vector<SqlValue>;

class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    // Runs one statement; the rows it gives (if any) land in *rows. False with *error when the
    // database refuses it or cannot be reached.
    virtual bool Run(const std::string& sql, const std::vector<SqlValue>& params,
                     std::vector<SqlRow>* rows, std::string* error) = 0;

    // Starts a transaction that writes. exclusive: no other connection may change the schema
    // until it ends (migrations).
    virtual bool BeginWrite(bool exclusive, std::string* error) = 0;

    bool Run(const std::string& sql, std::string* error) { return Run(sql, {}, nullptr, error); }
};

// Whether opening a database may make it: the station's recording makes its database on
// first use; reading commands only use one that is there.
enum class DatabaseAbsent { Create, Refuse };

// A number the database gave as text; 0 for text that is not one (a value edited by hand
// does not bring the program down).
long long SqlNumber(const std::string& text);
