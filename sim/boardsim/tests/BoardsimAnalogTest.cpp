// boardsim's analog options as a user runs them: the analog test image with an input file and
// --watch, and the command-line errors of those options.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "firmware/generated/FirmwareImages.h"

namespace {

std::string tempFile(const std::string& name, const std::string& text)
{
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs boardsim with args, reading at most maxLines lines of its output before closing it.
Outcome boardsim(const std::string& args, int maxLines = 1000)
{
    Outcome run;
    std::string command = std::string(BOARDSIM_PROGRAM) + " " + args + " 2>&1";
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) return run;
    char line[512];
    for (int n = 0; n < maxLines && std::fgets(line, sizeof line, out); ++n) run.output += line;
    int status = pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(BoardsimAnalog, WatchPrintsTheMeasuredInputsOfEveryPass)
{
    std::string inputs =
        tempFile("analog-inputs.txt", "# the channels of adata, in table order\n"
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
    const std::string image = std::string(" --image ") + FIRMWARE_IMAGE_ANALOG_TEST_ELF;
    const Case cases[] = {
        {"--watch --analog " + tempFile("bad-inputs.txt", "AV8 100\nAV8 5000\n") + image, 2,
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
