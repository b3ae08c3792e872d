// The report's texts and its authentication value.
#include "station/engine/Report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/Profile.h"

std::string ReportDateTimeText(const platform::LocalTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d_%02d_%02d_%02d_%02d_%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string ReportFileName(const std::string& boardNumber, const std::string& dateTimeText)
{
    return boardNumber + "_" + dateTimeText + ".rpt";
}

uint16_t ReportAuthentication(const std::string& fileName, int32_t multiplier)
{
    // Unsigned arithmetic gives the 32-bit wrap-around without overflow in signed types.
    uint32_t sum = 0;
    const uint32_t m = static_cast<uint32_t>(multiplier);
    for (size_t i = 0; i < fileName.size(); ++i) {
        // The character's byte taken as signed, as the authentication value counts it.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        const int32_t code = static_cast<int8_t>(static_cast<unsigned char>(fileName[i]));
        const uint32_t pos = static_cast<uint32_t>(i);
        sum += static_cast<uint32_t>(code) * pos * (pos + 1) * m;
    }
    return static_cast<uint16_t>(sum & 0xFFFFu);
}

const char* ReportOutcomeWord(TestVerdict verdict)
{
    switch (verdict) {
    case VERDICT_PASS: return "PASSED";
    case VERDICT_FAIL: return "FAILED";
    case VERDICT_USER: return "INCOMPLETE";
    case VERDICT_NONE: break;
    }
    return "SKIPPED";
}

std::string ReportText(const std::string& boardNumber, const std::string& tester,
                       const std::string& dateTimeText,
                       const TestVerdict (&verdicts)[TEST_ROW_COUNT], uint16_t authentication)
{
    std::string text = "Board ID: " + boardNumber + "\n";
    text += "Tester: " + tester + "\n";
    text += "Date and Time: " + dateTimeText + "\n";
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        text += "Test " + std::to_string(row) + " " + ReportOutcomeWord(verdicts[row]) + "\n";
    char line[32];
    std::snprintf(line, sizeof line, "Authentication: %04x\n",
                  static_cast<unsigned>(authentication));
    return text + line;
}

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string BoardNumberProblem(const std::string& boardNumber)
{
    if (boardNumber.size() > MAX_BOARD_NUMBER_LENGTH)
        return "The board number is too long (at most " + std::to_string(MAX_BOARD_NUMBER_LENGTH) +
               " characters).";
    for (unsigned char c : boardNumber) {
        if (c == '/' || c == '\\')
            return "The board number must not contain a path separator (/ or \\).";
        if (IsControl(c)) return "The board number must not contain control characters.";
    }
    if (boardNumber.find("..") != std::string::npos)
        return "The board number must not contain \"..\".";
    const std::string refused = "<>:\"|?*";
    for (char c : boardNumber)
        if (refused.find(c) != std::string::npos)
            return std::string("The board number must not contain the character ") + c +
                   " (not allowed in file names).";
    return {};
}

std::string TesterInitialsProblem(const std::string& initials)
{
    if (initials.size() > MAX_TESTER_INITIALS_LENGTH)
        return "The tester's initials are too long (at most " +
               std::to_string(MAX_TESTER_INITIALS_LENGTH) + " characters).";
    for (unsigned char c : initials)
        if (IsControl(c)) return "The tester's initials must not contain control characters.";
    return {};
}

int32_t ReadReportMultiplier(const std::string& settingsPath, bool* valid)
{
    if (valid) *valid = true;
    const std::string text = platform::GetProfileString(
        REPORT_SETTINGS_SECTION, REPORT_MULTIPLIER_KEY, "", 32, settingsPath);
    if (text.empty()) return DEFAULT_REPORT_MULTIPLIER;
    // Decimal, or hexadecimal with 0x; any 32-bit pattern, signed or not.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    const bool whole = end && *end == '\0' && end != text.c_str();
    if (!whole || errno == ERANGE || value < -2147483648LL || value > 0xFFFFFFFFLL) {
        if (valid) *valid = false;
        return DEFAULT_REPORT_MULTIPLIER;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}
