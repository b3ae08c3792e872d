// benchmate-cli's command line: usage errors on one line with exit status 2, --help and
// --version, the rows and answers it takes; and that it links no window toolkit.
#include <gtest/gtest.h>

#include "station/engine/Report.h"

#include <cstdio>

#include "station/cli/CliArguments.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

namespace {

struct Ran {
    int status;
    std::string out, err;
};

Ran RunCli(const std::vector<std::string>& args)
{
    testsupport::WorkingFolder dir;
    std::vector<std::string> command = {BENCHMATE_CLI_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    testsupport::ChildProcess cli(command, testsupport::CommandLineSetup(dir.Path(), false));
    const int status = cli.Finish();
    return {status, cli.Output(), cli.Errors()};
}

TEST(CliUsage, InitialsAreBoundAsTheDialogBoundsThem)
{
    // Longer initials would make a report the checker does not read (and more than one
    // command-line argument can carry: the arguments are parsed here).
    CliArguments parsed;
    std::string error;
    const std::string longest(MAX_TESTER_INITIALS_LENGTH, 'J');
    EXPECT_TRUE(ParseCliArguments({"--board", "B17", "--tester", longest}, &parsed, &error))
        << error;
    EXPECT_FALSE(ParseCliArguments({"--board", "B17", "--tester", longest + "J"}, &parsed, &error));
    EXPECT_EQ(error, "--tester: The tester's initials are too long (at most " +
                         std::to_string(MAX_TESTER_INITIALS_LENGTH) + " characters).");
}

TEST(CliUsage, EachErrorIsOneLineWithExitStatusTwo)
{
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--tester", "JD"}, "--board ID is required"},
        {{"--board", "B17"}, "--tester INITIALS is required"},
        {{"--board", " ", "--tester", "JD"}, "--board ID is required"},
        {{"--board", "../B17", "--tester", "JD"},
         "--board: The board number must not contain a path separator (/ or \\)."},
        {{"--board", "B17", "--tester", "J\tD"},
         "--tester: The tester's initials must not contain control characters."},
        {{"--board", "B17", "--tester", "JD", "--bogus"}, "unknown option --bogus"},
        {{"--board", "B17", "--tester", "JD", "extra"}, "unexpected argument extra"},
        {{"--board", "B17", "--tester"}, "--tester needs a value"},
        {{"--board", "B17", "--tester", "JD", "--quiet=yes"}, "--quiet takes no value"},
        {{"--board", "B17", "--tester", "JD", "--full", "--standard"},
         "--standard and --full exclude each other"},
        {{"--board", "B17", "--tester", "JD", "--tests", "2,11"},
         "--tests: 11 is not a row or range of rows 0 to 10"},
        {{"--board", "B17", "--tester", "JD", "--tests", "6-2"},
         "--tests: 6-2 is not a row or range of rows 0 to 10"},
        {{"--board", "B17", "--tester", "JD", "--tests", "2,,3"},
         "--tests: an empty entry is not a row or range of rows 0 to 10"},
        {{"--board", "B17", "--tester", "JD", "--verdict", "0=maybe"},
         "--verdict 0=maybe: expected ROW=pass, ROW=fail or ROW=skip"},
        {{"--board", "B17", "--tester", "JD", "--verdict", "pass"},
         "--verdict pass: expected ROW=pass, ROW=fail or ROW=skip"},
        {{"--board", "B17", "--tester", "JD", "--junit="}, "--junit needs a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Ran r = RunCli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "benchmate-cli: " + c.line + " (see benchmate-cli --help)\n");
    }
}

TEST(CliUsage, HelpAndVersionGoToStandardOutput)
{
    const Ran help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"--port NAME", "--board ID", "--tester INITIALS", "--standard", "--full", "--tests LIST",
          "--verdict ROW=V", "--junit FILE", "--json FILE", "--quiet", "130 interrupted"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Ran version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("benchmate-cli ", 0), 0u) << version.out;
}

TEST(CliArguments, RowsInTheirOrderAndAnswersByRow)
{
    CliArguments a;
    std::string error;
    ASSERT_TRUE(ParseCliArguments({"--board=B17", "--tester=JD", "--tests", "3,2-4,10,3",
                                   "--verdict", "10=PASS", "--verdict", "10=f", "--port=/dev/x"},
                                  &a, &error))
        << error;
    EXPECT_EQ(a.tests, (std::vector<int>{3, 2, 3, 4, 10, 3}));
    EXPECT_EQ(a.verdicts[10], (std::vector<TesterAnswer>{TesterAnswer::Pass, TesterAnswer::Fail}));
    EXPECT_TRUE(a.verdicts[0].empty());
    EXPECT_EQ(a.port, "/dev/x");
    EXPECT_EQ(a.board, "B17");
    EXPECT_EQ(a.setup, CliArguments::Setup::FromSettings);
}

// The program runs where no window system is: no Qt library may come with it.
TEST(CliLinking, NoWindowToolkitIsLinked)
{
    const testsupport::ProgramRun ldd = testsupport::RunProgram({"ldd", BENCHMATE_CLI_PROGRAM});
    const std::string& libraries = ldd.output;
    ASSERT_EQ(ldd.end.code, 0) << libraries;
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

}  // namespace
