// The command-line conventions both simulators share, as a user meets them: --help describes
// every option and exits 0, --version, a usage error is one line saying what is wrong (and
// where the options are described) with status 2, an input file that cannot be read is 2,
// a board that cannot be set up 1; "--name=VALUE" works like "--name VALUE".
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

Outcome run(const std::string& program, std::vector<std::string> args)
{
    args.insert(args.begin(), program);
    // No simulator should outlive its test: one that would run is ended after 3 s.
    const testsupport::ProgramRun r = testsupport::RunProgram(args, std::chrono::seconds(3));
    return {r.end.code, r.output};
}

size_t lines(const std::string& text)
{
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class SimulatorCommandLine : public ::testing::Test {
protected:
    void SetUp() override { folder.WriteFile("plain", "x"); }
    testsupport::TempFolder folder{"sim-cmdline"};
    const std::string dir = folder.Path();
};

TEST_F(SimulatorCommandLine, HelpVersionAndUsageErrors)
{
    const std::string boardsim = BOARDSIM_PROGRAM, testboard = TESTBOARD_PROGRAM;
    const std::string link = dir + "/link", plain = dir + "/plain";
    const struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string text;
    } cases[] = {
        {boardsim, {}, 2, "nothing is connected to the board: give --link PATH"},
        {boardsim, {"--version"}, 0, "boardsim 1."},
        {boardsim, {"--bogus"}, 2, "unknown option --bogus"},
        {boardsim, {"--link"}, 2, "--link needs a value"},
        {boardsim, {"--link", "--paced"}, 2, "--link needs a value"},
        {boardsim, {"--link", link, "extra"}, 2, "unexpected argument 'extra'"},
        {boardsim, {"--paced=yes", "--link", link}, 2, "--paced takes no value"},
        {boardsim, {"--link=" + plain}, 1, plain + " exists and is not a symbolic link"},
        {boardsim,
         {"--link", link, "--image", dir + "/none.elf"},
         2,
         "cannot open " + dir + "/none.elf"},
        {boardsim,
         {"--link", link, "--image", plain},
         2,
         "is not a 32-bit little-endian ARM ELF file"},
        {boardsim,
         {"--link", link, "--analog", dir + "/none.txt"},
         2,
         "cannot read analog input file"},
        {boardsim, {"--link", link, "--line-faults", "seed=-1"}, 2, "bad item 'seed=-1'"},
        {boardsim,
         {"--link", link, "--line-faults", "seed=99999999999999999999"},
         2,
         "bad item 'seed=9"},
        {boardsim,
         {"--link", link, "--line-faults", "corrupt=1e-400"},
         2,
         "bad item 'corrupt=1e-400'"},
        {boardsim, {"--link", link, "--line-faults", "drop=1.5"}, 2, "bad item 'drop=1.5'"},
        {boardsim, {"--link", link, "--line-faults=drop=0.6,dup=0.6"}, 2, "add up to more than 1"},
        {boardsim,
         {"--link", link, "--flash-timing", "none"},
         2,
         "--cpu-time, --flash-timing and --line-latency need --paced"},
        {boardsim,
         {"--link", link, "--paced", "--flash-timing", "sector=3"},
         2,
         "'sector=3' is not NAME=DURATION"},
        {boardsim,
         {"--link", link, "--paced", "--flash-timing", "page=2ms"},
         2,
         "unknown name 'page'"},
        {boardsim, {"--link", link, "--paced", "--cpu-time", "cpi=0"}, 2, "--cpu-time needs none"},
        {boardsim,
         {"--link", link, "--paced", "--line-latency", "-1ms"},
         2,
         "--line-latency needs a duration"},
        {testboard, {}, 2, "--link PATH is needed"},
        {testboard, {"--version"}, 0, "testboard 1."},
        {testboard, {"--bogus"}, 2, "unknown option --bogus"},
        {testboard, {"--link"}, 2, "--link needs a value"},
        {testboard, {"--link", link, "extra"}, 2, "unexpected argument 'extra'"},
        {testboard, {"--verbose=1", "--link", link}, 2, "--verbose takes no value"},
        {testboard, {"--link=" + plain}, 1, plain + " exists and is not a symbolic link"},
        {testboard,
         {"--link", link, "--script", dir + "/none.script"},
         2,
         "cannot read " + dir + "/none.script"},
    };
    for (const Case& c : cases) {
        std::string shown = c.program.substr(c.program.rfind('/') + 1);
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        const Outcome o = run(c.program, c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.output.find(c.text), std::string::npos) << o.output;
        if (c.status == 2 && o.output.find("Usage:") == std::string::npos) {
            // One line of what is wrong, one pointing to --help; never the whole help.
            EXPECT_LE(lines(o.output), 2u) << o.output;
        }
        EXPECT_EQ(access(link.c_str(), F_OK), -1) << "no link is left behind";
    }
}

TEST_F(SimulatorCommandLine, HelpDescribesEveryOption)
{
    const struct {
        std::string program;
        std::vector<std::string> options;
    } programs[] = {
        {BOARDSIM_PROGRAM,
         {"  --link PATH ", "  --image ELF ", "  --flash FILE ", "  --sram-dump FILE ",
          "  --paced ", "  --cpu-time cpi=N|none ", "  --flash-timing LIST|none ",
          "  --line-latency D ", "  --analog FILE ", "  --watch ", "  --line-faults LIST\n",
          "  --help ", "  --version ", "Exit status"}},
        {TESTBOARD_PROGRAM,
         {"  --link PATH ", "  --script FILE ", "  --verbose ", "  --help ", "  --version ",
          "Exit status"}},
    };
    for (const auto& p : programs) {
        for (const char* help : {"--help", "-h"}) {
            const Outcome o = run(p.program, {help});
            EXPECT_EQ(o.status, 0) << p.program;
            for (const std::string& option : p.options)
                EXPECT_NE(o.output.find(option), std::string::npos) << p.program << ": " << option;
        }
    }
}

}  // namespace
