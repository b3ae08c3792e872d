// The report's texts without any file: date-time text, authentication value, the fifteen
// lines, what a board number and initials may hold, and the multiplier setting.
#include <gtest/gtest.h>

#include "station/engine/Report.h"
#include "station/panel/TestInfoDlg.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

TEST(ReportText, DateTimeFieldsArePaddedWithZeros)
{
    struct Case {
        platform::LocalTime t;
        const char* text;
    } cases[] = {
        {{2009, 7, 5, 8, 4, 9}, "2009_07_05_08_04_09"},
        {{2010, 12, 31, 23, 59, 59}, "2010_12_31_23_59_59"},
        {{987, 1, 2, 0, 0, 0}, "0987_01_02_00_00_00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportDateTimeText(c.t), c.text);
    EXPECT_EQ(ReportFileName("", "2009_07_05_08_04_09"), "_2009_07_05_08_04_09.rpt");
    EXPECT_EQ(ReportFileName("B17", "2009_07_05_08_04_09"), "B17_2009_07_05_08_04_09.rpt");
}

TEST(ReportText, AuthenticationValueByHand)
{
    struct Case {
        const char* name;
        int32_t multiplier;
        uint16_t value;
    } cases[] = {
        {"ab", 1, 0x00c4},           // 'b' = 98, at position 1: 98 x 1 x 2
        {"zb", 1, 0x00c4},           // the first character counts for nothing
        {"abc", 1, 0x0316},          // + 'c' = 99 x 2 x 3 = 594
        {"abc", -1, 0xfcea},         // -790
        {"a\xff", 1, 0xfffe},        // code 255 counts as -1: -1 x 1 x 2
        {"a\x80", 3, 0xfd00},        // code 128 counts as -128: -128 x 1 x 2 x 3
        {"ab", 0x10000, 0x0000},     // only the low 16 bits are kept
        {"ab", 0x7fffffff, 0xff3c},  // 196 x (2^31 - 1) wraps to -196
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportAuthentication(c.name, c.multiplier), c.value)
            << c.name << " x " << c.multiplier;
}

TEST(ReportText, FifteenLinesEachEndedByALineFeed)
{
    TestVerdict verdicts[TEST_ROW_COUNT] = {VERDICT_PASS, VERDICT_FAIL, VERDICT_USER};
    EXPECT_EQ(ReportText("B17", "JD", "2009_07_05_08_04_09", verdicts, 0x00c4),
              "Board ID: B17\n"
              "Tester: JD\n"
              "Date and Time: 2009_07_05_08_04_09\n"
              "Test 0 PASSED\n"
              "Test 1 FAILED\n"
              "Test 2 INCOMPLETE\n"
              "Test 3 SKIPPED\n"
              "Test 4 SKIPPED\n"
              "Test 5 SKIPPED\n"
              "Test 6 SKIPPED\n"
              "Test 7 SKIPPED\n"
              "Test 8 SKIPPED\n"
              "Test 9 SKIPPED\n"
              "Test 10 SKIPPED\n"
              "Authentication: 00c4\n");
}

TEST(ReportText, BoardNumbersThatCouldLeaveTheCurrentDirectoryAreRefused)
{
    for (const std::string& ok :
         std::vector<std::string>{"", "B17", "A-1.2_x y", "B\xc3\xa9", std::string(227, 'n')})
        EXPECT_EQ(BoardNumberProblem(ok), "") << ok;
    for (const std::string& bad :
         std::vector<std::string>{"../B17", "a/b", "/tmp/x", "a\\b", "..", "x..y", "a\tb", "a\nb",
                                  std::string("a\0b", 3), "a\x7f", "a:b", "a*b", "a?b", "a<b",
                                  "a>b", "a|b", "a\"b", std::string(228, 'n')})
        EXPECT_NE(BoardNumberProblem(bad), "") << bad;
    EXPECT_NE(TesterInitialsProblem("J\nD"), "");
    EXPECT_EQ(TesterInitialsProblem("J.D."), "");
}

TEST(ReportText, MultiplierSetting)
{
    WorkingFolder dir;
    bool valid = false;
    EXPECT_EQ(ReadReportMultiplier("./Tallyrig.ini", &valid), DEFAULT_REPORT_MULTIPLIER);
    EXPECT_TRUE(valid) << "no settings file: the default, and nothing wrong";

    struct Case {
        const char* value;
        int32_t multiplier;
        bool valid;
    } cases[] = {
        {"12345", 12345, true},
        {"0x10", 16, true},
        {"-7", -7, true},
        {"4294967295", -1, true},
        {"lots", DEFAULT_REPORT_MULTIPLIER, false},
        {"12x", DEFAULT_REPORT_MULTIPLIER, false},
        {"4294967296", DEFAULT_REPORT_MULTIPLIER, false},
    };
    for (const Case& c : cases) {
        WriteText("Tallyrig.ini", std::string("[Report]\nMultiplier=") + c.value + "\n");
        EXPECT_EQ(ReadReportMultiplier("./Tallyrig.ini", &valid), c.multiplier) << c.value;
        EXPECT_EQ(valid, c.valid) << c.value;
    }
}

TEST(ReportText, TestInformationTemplate)
{
    const ui::DialogTemplate t = TestInfoTemplate();
    EXPECT_EQ(t.id, 141);
    EXPECT_EQ(t.caption, "Test Information");
    std::vector<std::pair<int, std::string>> seen;
    for (const ui::ControlTemplate& c : t.controls)
        if (c.kind != ui::Kind::EditBox)
            seen.push_back({c.id, c.caption});
        else
            seen.push_back({c.id, "<edit>"});
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{ui::ID_STATIC, "Tester's Initials"},
                                                              {IDC_TESTER_INITIALS, "<edit>"},
                                                              {ui::ID_STATIC, "Board Number"},
                                                              {IDC_BOARD_NUMBER, "<edit>"},
                                                              {ui::ID_OK, "OK"},
                                                              {ui::ID_CANCEL, "Cancel"}}));
}

}  // namespace
