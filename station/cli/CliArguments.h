// benchmate-cli's command line. Options take their value as the next word or after '='
// (--board=B17); every usage error is one line saying what is wrong.
#pragma once

#include <string>
#include <vector>

#include "station/engine/TestList.h"

// The tester's answer for a row that asks: pass, fail, or skip (the row keeps no verdict).
enum class TesterAnswer { Pass, Fail, Skip };

struct CliArguments {
    bool help = false;
    bool version = false;
    std::string port;  // empty: the stored port name of ./Tallyrig.ini
    std::string board;
    std::string tester;
    enum class Setup { FromSettings, Standard, Full } setup = Setup::FromSettings;
    std::vector<int> tests;  // rows in the order given; empty: the set-up's rows
    // --verdict answers, by row, used one per question in turn (the last one repeats).
    std::vector<TesterAnswer> verdicts[TEST_ROW_COUNT];
    std::string junit;
    std::string json;
    bool quiet = false;
};

// False with *error when the words do not form a command line: an unknown option, a missing
// or malformed value, --board or --tester missing or unfit for the report.
bool ParseCliArguments(const std::vector<std::string>& args, CliArguments* out, std::string* error);

// "p", "pass", "f", "fail", "s", "skip" in any case.
bool ParseTesterAnswer(const std::string& text, TesterAnswer* answer);

// --help's text.
extern const char BENCHMATE_CLI_USAGE[];
