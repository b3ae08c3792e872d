// One test session as the results store keeps it: who tested which board where and when, the
// report as written, its signature, and what the station saw on every row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RowRecord {
    int row = 0;
    std::string test;       // the row's test name ("SRAM Test")
    std::string verdict;    // the report's word: PASSED, FAILED, INCOMPLETE or SKIPPED
    std::string shownText;  // the status line the station last showed for the row
    // The board's reply, when the row ran on the board and a reply was read.
    std::optional<int64_t> statusCode;
    std::optional<int64_t> errorCode;
    std::vector<int64_t> dataWords;
    int64_t durationMs = 0;  // how long the row's run took (0: not run)
};

struct SessionRecord {
    std::string id;          // unique: the same session is never stored twice
    std::string station;     // the station's name
    std::string tester;      // initials as on the report
    std::string board;       // board number as on the report
    std::string testedAt;    // "YYYY-MM-DD HH:MM:SS", the report's local date and time
    std::string reportName;  // the .rpt file's name
    std::string reportText;  // the whole report text
    std::string signature;   // hexadecimal HMAC-SHA256 of reportText; empty: not signed
    bool imported = false;   // read from an old report file rather than recorded by a station
    std::string recordedAt;  // UTC time the record was made, "YYYY-MM-DD HH:MM:SS"
    std::vector<RowRecord> rows;
};

// FAILED when any row failed, else INCOMPLETE when any waits for the tester, else PASSED when
// any passed, else SKIPPED.
std::string OverallResult(const SessionRecord& record);

// A new random record id (128 bits from the system's random source, as 32 hexadecimal digits).
std::string NewRecordId();

// "YYYY_MM_DD_HH_MM_SS" (the report's date-time text) as "YYYY-MM-DD HH:MM:SS"; empty when the
// text is not of that form.
std::string TestedAtFromReportDateTime(const std::string& dateTimeText);

// The current UTC time as "YYYY-MM-DD HH:MM:SS".
std::string UtcNowText();

// text with every byte sequence that is not UTF-8 replaced by U+FFFD, so that a database that
// keeps its text as UTF-8 takes it.
std::string ValidUtf8(const std::string& text);

// text fit for a terminal: control characters (C0, DEL and the C1 range U+0080 to U+009F) are
// written as \xHH, one escape per byte, so that no record's text (a board's switch bytes, an
// edited database) can move a terminal's cursor or change its state.
std::string ShownPlainly(const std::string& text);
