// boardsim's analog options as a user runs them: the analog test image with an input file and
// --watch, and the command-line errors of those options.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "firmware/generated/FirmwareImages.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs boardsim with args (separated by blanks), reading at most maxLines lines of its output
// before closing it.
Outcome boardsim(const std::string& args, size_t maxLines = 1000)
{
    std::vector<std::string> argv = {BOARDSIM_PROGRAM};
    std::istringstream words(args);
    for (std::string word; words >> word;) argv.push_back(word);
    ChildSetup setup;
    setup.capture = true;
    ChildProcess child(argv, setup);
    auto lines = [&] {
        size_t n = 0;
        for (char c : child.Output()) n += c == '\n';
        return n;
    };
    while (lines() < maxLines && child.ReadSome(-1)) {}
    child.CloseOutput();
    Outcome run{child.Wait().code, child.Output()};
    size_t at = 0;
    for (size_t n = 0; n < maxLines && at != std::string::npos; ++n) {
        at = run.output.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos) run.output.resize(at);
    return run;
}

TEST(BoardsimAnalog, WatchPrintsTheMeasuredInputsOfEveryPass)
{
    TempFolder dir;
    std::string inputs =
        dir.WriteFile("analog-inputs.txt", "# the channels of adata, in table order\n"
                                           "AV8 100\nAT8 200\nAT9 300\nINT_TEMP 400\nAV7 500\n"
                                           "AC7 600\nAV9 700\nAC9 800\nAV6 900\n"
                                           "AC6 1000 1021   # two values in turn: 1010.5, rounded\n"
                                           "AV0 55          # not in the table\n");
    Outcome run = boardsim(std::string("--image ") + FIRMWARE_IMAGE_ANALOG_TEST_ELF + " --analog " +
                               inputs + " --watch",
                           3);
    // Closing the output after three lines ends boardsim normally.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "100 200 300 400 500 600 700 800 900 1011\n"
                          "100 200 300 400 500 600 700 800 900 1011\n"
                          "100 200 300 400 500 600 700 800 900 1011\n");
}

TEST(BoardsimAnalog, BadAnalogOptionsAreReported)
{
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    TempFolder dir;
    const std::string image = std::string(" --image ") + FIRMWARE_IMAGE_ANALOG_TEST_ELF;
    const Case cases[] = {
        {"--watch --analog " + dir.WriteFile("bad-inputs.txt", "AV8 100\nAV8 5000\n") + image, 2,
         "line 2: bad value '5000'"},
        {"--watch --analog /nonexistent/inputs.txt" + image, 2, "cannot read analog input file"},
        {std::string("--watch --image ") + FIRMWARE_IMAGE_LOADER_AGENT_ELF, 2,
         "--watch needs an image with the channel table adata"},
        {image + " --analog", 2, "--analog needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome run = boardsim(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

}  // namespace
