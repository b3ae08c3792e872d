// The station's test list: eleven rows, numbered 0 to 10 here and in the report. A board-run
// test's board test code is its row number minus 1; rows 0, 1 and 10 are judged by the tester.
#pragma once

#include <string>
#include <vector>

constexpr int TEST_ROW_COUNT = 11;
constexpr int NO_BOARD_TEST = -1;

struct TestListEntry {
    const char* startCaption;  // caption of the row's start button
    const char* name;          // test name text; begins every status text of the row
    const char* instruction;   // instruction text for the tester
    int boardTestCode;         // NO_BOARD_TEST for the tester-judged rows
};

inline constexpr TestListEntry kTestList[TEST_ROW_COUNT] = {
    {"Jumpers and Power", "Jumper and Power Test",
     "Tester: See instructions for Jumper installation, cabling.", NO_BOARD_TEST},
    {"Load FPGA", "FPGA Load Test", "Tester: D3 will blink (90s).  D2 green = PASS.",
     NO_BOARD_TEST},
    {"SRAM", "SRAM Test", "Expected test time: 40s", 1},
    {"FLASH", "FLASH Test", "Expected test time: 30s", 2},
    {"Switches", "Switches Test", "Tester: Do not toggle SW1 #9.", 3},
    {"PWM", "PWM Test", "Expected test time: 10s", 4},
    {"LEDs", "LEDs Test", "Tester: Each LED at U12 will blink once.", 5},
    {"I/O A", "I/O A Test", "Tester: See instructions for special cabling.", 6},
    {"I/O B", "I/O B Test", "Tester: See instructions for special cabling.", 7},
    {"ARM JTAG", "ARM JTAG Test", "Tester: See instructions for special cabling.", 8},
    {"Final Testing", "Final Test", "Tester: Reprogram FPGA with factory default load.",
     NO_BOARD_TEST},
};

// The test names, row by row.
inline std::vector<std::string> TestNames()
{
    std::vector<std::string> names;
    for (const TestListEntry& entry : kTestList) names.emplace_back(entry.name);
    return names;
}

// The rows of the standard set-up (the panel shows only these), the row whose reply carries
// the switch list, and the last row.
constexpr int FIRST_SHOWN_ROW = 2;
constexpr int LAST_SHOWN_ROW = 6;
constexpr int SWITCHES_ROW = 4;
constexpr int FINAL_ROW = 10;

// A row's verdict, read from its Pass, Fail and User marks in that order (RowMarks.h): the
// first one set decides; none set is no verdict. The report writes PASSED, FAILED, INCOMPLETE
// and SKIPPED for these.
enum TestVerdict {
    VERDICT_NONE = 0,
    VERDICT_PASS,
    VERDICT_FAIL,
    VERDICT_USER,
};
