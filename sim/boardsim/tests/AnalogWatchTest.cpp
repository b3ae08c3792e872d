// --watch output: the results line of a channel table, and one line per measuring pass of the
// analog test image running on the emulated core.
#include "sim/boardsim/AnalogWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/generated/FirmwareImages.h"
#include "sim/harness/FirmwareHarness.h"
#include "sim/harness/RegisterBank.h"

namespace {

TEST(AnalogWatch, ResultsLineStopsAtTheEndEntry)
{
    const uint8_t table[] = {25, 128, 0, 0, 0x34, 0x12,  // 0x1234
                             0,  1,   1, 0, 7,    0,     // 7
                             32, 1,   1, 0, 9,    9,     // end entry
                             1,  1,   0, 0, 5,    0};    // past the end
    EXPECT_EQ(boardsim::formatAnalogResults(table, sizeof table), "4660 7");
    EXPECT_EQ(boardsim::formatAnalogResults(table, 6), "4660");  // no end entry within size
    EXPECT_EQ(boardsim::formatAnalogResults(table + 12, 12), "");
}

TEST(AnalogWatch, PrintsOneLinePerPassOfTheAnalogImage)
{
    fwsim::FirmwareHarness fw(FIRMWARE_IMAGE_ANALOG_TEST_ELF);
    ASSERT_TRUE(fw.ok()) << fw.error();
    fwsim::RegisterBank uart;
    boardsim::AnalogBlock analog;
    fw.machine().mapPeripheral(0xA1000000, 0x1000, uart);
    fw.machine().mapPeripheral(boardsim::AnalogBlock::kBase, boardsim::AnalogBlock::kSize, analog);
    const unsigned channels[10] = {25, 27, 30, 31, 22, 23, 28, 29, 19, 20};
    for (unsigned i = 0; i < 10; ++i)
        analog.setInput(channels[i], {static_cast<uint16_t>(10 * i + 1)});

    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    ASSERT_NE(out, nullptr);
    boardsim::AnalogWatch watch(fw.machine(), fw.symbol("adata"), out);
    watch.attach(analog);

    fwsim::Machine& m = fw.machine();
    m.setReg(13, fw.symbol("__stack_top"));
    m.setCountingInstructions(true);
    // Run in short slices until three passes have been printed. Soon after the first line the
    // input of the last entry changes, before the second pass reaches that entry.
    while (watch.passes() < 3 && m.instructions() < 20'000'000) {
        fwsim::StopReason r =
            m.instructions() == 0 ? m.run(fw.image().entry(), 0, 10'000) : m.resume(0, 10'000);
        ASSERT_NE(r, fwsim::StopReason::Faulted) << m.fault().describe();
        if (watch.passes() == 1) analog.setInput(20, {999});
    }
    std::fclose(out);
    std::string output(text, length);
    std::free(text);

    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << output;
    EXPECT_EQ(lines[0], "1 11 21 31 41 51 61 71 81 91");
    EXPECT_EQ(lines[1], "1 11 21 31 41 51 61 71 81 999");
    EXPECT_EQ(lines[2], lines[1]);
}

}  // namespace
