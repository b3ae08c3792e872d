// The report of one board's tests: its file name, its fifteen lines and the authentication
// value that ties the file name to the station. Pure text logic, shared by the session's report
// (StationSession::WriteReport) and the report checker (ReportCheck.h, tools/).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "station/engine/ReportCheck.h"
#include "station/engine/TestList.h"

// The report multiplier: a key of the station. Kept in the settings file (section and key
// below); without it, or when it is not an integer, the built-in default applies. Never shown.
inline constexpr const char REPORT_SETTINGS_SECTION[] = "Report";
inline constexpr const char REPORT_MULTIPLIER_KEY[] = "Multiplier";
constexpr int32_t DEFAULT_REPORT_MULTIPLIER = 40503;

// The longest board number whose report name (board number + "_YYYY_MM_DD_HH_MM_SS.rpt") and
// the signature file's beside it (the name + ".sig") still fit a 255-byte file name.
constexpr size_t MAX_BOARD_NUMBER_LENGTH = 255 - 24 - 4;

// The longest initials the station takes: with the longest board number and every other line
// (about 520 bytes together), the report stays within what the report checker reads
// (MAX_REPORT_FILE_BYTES), so no report the station writes is refused for its size.
constexpr size_t MAX_TESTER_INITIALS_LENGTH = MAX_REPORT_FILE_BYTES - 1024;

// "YYYY_MM_DD_HH_MM_SS", each field zero-padded (year to four digits, the others to two).
std::string ReportDateTimeText(const platform::LocalTime& t);

// board number + "_" + date-time text + ".rpt"; no directory part.
std::string ReportFileName(const std::string& boardNumber, const std::string& dateTimeText);

// Sum over the name's characters of (signed 8-bit code) x i x (i + 1) x multiplier, in 32-bit
// wrap-around arithmetic, at zero-based positions i; the low 16 bits of the sum.
uint16_t ReportAuthentication(const std::string& fileName, int32_t multiplier);

// PASSED, FAILED, INCOMPLETE or SKIPPED.
const char* ReportOutcomeWord(TestVerdict verdict);

// The whole report: Board ID, Tester, Date and Time, one line per row 0 to 10, Authentication;
// every line ends with a single line feed.
std::string ReportText(const std::string& boardNumber, const std::string& tester,
                       const std::string& dateTimeText,
                       const TestVerdict (&verdicts)[TEST_ROW_COUNT], uint16_t authentication);

// Why a board number cannot become part of a report's file name, or empty when it can: it
// must stay in the current directory (no path separator, no ".."), hold no control character
// and none of the characters file systems refuse (<>:"|?*), and leave the name short enough.
std::string BoardNumberProblem(const std::string& boardNumber);

// Why the tester's initials cannot go on the report's line, or empty: no control characters
// (a line feed would break the report's fifteen lines), at most MAX_TESTER_INITIALS_LENGTH.
std::string TesterInitialsProblem(const std::string& initials);

// The multiplier from the settings file at path; the default when the key is missing.
// *valid (if given) is false when the key holds something that is not a 32-bit integer, in
// which case the default is given as well.
int32_t ReadReportMultiplier(const std::string& settingsPath, bool* valid = nullptr);
