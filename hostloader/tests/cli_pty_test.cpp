// romlift-cli against a scripted agent with a memory, on a pseudo-terminal: load, verify and
// read back in every image format, first differences, write retries, region order, the frames
// of reads and verifies, failures and what the user sees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>

#include <fstream>

#include "platform/Profile.h"
#include "protocol/LoaderProtocol.h"
#include "testsupport/CliFixture.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/PtyAgent.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class CliPty : public ::testing::Test {
protected:
    CliRun Run(std::vector<std::string> args, bool terminal = false)
    {
        // The scripted agent speaks the plain frames only.
        args.insert(args.begin(), {"--port", agent.DevicePath(), "--unchecked"});
        return RunCliCaptured(args, terminal);
    }
    // The frames the agent got with this command character.
    std::vector<Bytes> FramesOf(uint8_t command)
    {
        std::vector<Bytes> out;
        for (const Bytes& f : agent.Frames())
            if (f[0] == command) out.push_back(f);
        return out;
    }
    Bytes FileBytes(const std::string& name)
    {
        const std::string s = dir.ReadFile(name);
        return Bytes(s.begin(), s.end());
    }

    WorkingFolder dir;
    PtyAgent agent;
};

struct Region {
    uint32_t address;
    Bytes bytes;
};

struct RoundTrip {
    const char* name;
    const char* memory;  // --flash or --sram
    const char* format;  // raw, hex, elf
    std::vector<Region> regions;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class CliRoundTrip : public CliPty, public ::testing::WithParamInterface<RoundTrip> {};

// Load, then verify passes, then read gives the bytes back; the memory holds them as well.
TEST_P(CliRoundTrip, LoadVerifyReadBack)
{
    const RoundTrip& c = GetParam();
    const bool flash = std::string(c.memory) == "--flash";
    std::vector<std::string> load = {c.memory, "load"}, verify = {c.memory, "verify"};
    std::string image;
    if (std::string(c.format) == "raw") {
        image = dir.WriteFile("image.bin", c.regions[0].bytes);
        char base[16];
        std::snprintf(base, sizeof base, "0x%X", c.regions[0].address);
        for (auto* v : {&load, &verify}) v->insert(v->end(), {"--base", base});
    } else if (std::string(c.format) == "hex") {
        std::vector<HexPiece> pieces;
        for (const Region& r : c.regions) pieces.push_back({r.address, r.bytes});
        image = dir.WriteFile("image.hex", Text(IntelHex(pieces)));
    } else {
        std::vector<ElfSegment> segments;
        for (const Region& r : c.regions) segments.push_back({r.address, r.bytes, 0x40});
        image = dir.WriteFile("image.elf", ElfImage(segments));
    }
    load.push_back(image);
    verify.push_back(image);

    CliRun run = Run(load);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Write Verify Passed: "), std::string::npos) << run.err;
    run = Run(verify);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Read Verify Passed: "), std::string::npos) << run.err;

    for (const Region& r : c.regions) {
        EXPECT_EQ(agent.Memory(flash, r.address, r.bytes.size()), r.bytes);
        char base[16];
        std::snprintf(base, sizeof base, "%X", r.address);
        run = Run({c.memory, "read", "--base", base, "--length", std::to_string(r.bytes.size()),
                   "back.bin"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(FileBytes("back.bin"), r.bytes) << base;
    }
    // Reads and verifies go in 4-byte items, for flash as for SRAM, of the right memory.
    for (uint8_t command : {uint8_t('r'), uint8_t('R')}) {
        ASSERT_FALSE(FramesOf(command).empty());
        for (const Bytes& f : FramesOf(command)) {
            EXPECT_EQ(f[1] & 0x03, 2) << command;
            EXPECT_EQ((f[1] & 0x20) != 0, flash) << command;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliRoundTrip,
    ::testing::Values(
        // 301 bytes: two whole blocks, then 32 + 8 + 4 bytes and a last word with one byte.
        RoundTrip{"RawSram", "--sram", "raw", {{0x10000000, CountingImage(301)}}},
        RoundTrip{"RawFlash", "--flash", "raw", {{0x00001000, CountingImage(4)}}},
        RoundTrip{"HexFlash",
                  "--flash",
                  "hex",
                  {{0x0000FF80, CountingImage(0x100)}, {0x00230004, {0xAB, 0xCD, 0xEF}}}},
        RoundTrip{"ElfSram",
                  "--sram",
                  "elf",
                  {{0x10000000, CountingImage(0x130)}, {0x10000130, {1, 2, 3, 4, 5, 6, 7, 8}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A verify reports the first word that differs, with its address, expected and found value;
// bytes of the last word beyond the image's end are not the image's and do not count.
TEST_F(CliPty, VerifyReportsTheFirstDifference)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint8_t>> changes;  // offset from the base, new byte
        int status;
        const char* report;
    } cases[] = {
        {{{0x100, 0x55}, {0x85, 0xFF}},
         1,
         "Read Verify Failed ! at 0x10000084: expected 0x87868584, found 0x8786FF84\n"},
        {{{0x12C, 0xD3}},
         1,
         "Read Verify Failed ! at 0x1000012C: expected 0x0000002C, found 0x000000D3\n"},
        {{{0x12D, 0x77}, {0x12F, 0x01}}, 0, "Read Verify Passed: 301 bytes"},
    };
    const Bytes image = CountingImage(301);
    const std::string path = dir.WriteFile("image.bin", image);
    for (const Case& c : cases) {
        agent.Poke(false, 0x10000000, image);
        agent.Poke(false, 0x1000012D, {0, 0, 0});
        for (const auto& change : c.changes)
            agent.Poke(false, 0x10000000 + change.first, {change.second});
        CliRun run = Run({"--sram", "verify", "--base", "10000000", path});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
    }
}

// Regions of an image are all erased before the first is written, each with its own range.
TEST_F(CliPty, ImageRegionsAreErasedBeforeAnyIsWritten)
{
    const std::string elf = dir.WriteFile(
        "two.elf", ElfImage({{0x00000000, CountingImage(0x1300)}, {0x00001300, CountingImage(8)}}));
    CliRun run = Run({"--flash", "load", elf});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Bytes> frames = agent.Frames();
    std::vector<std::pair<uint32_t, uint32_t>> erased;
    size_t lastErase = 0, firstWrite = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i][0] == 'e') {
            lastErase = i;
            erased.push_back(
                {loader::getBigEndian32(&frames[i][2]), loader::getBigEndian32(&frames[i][6])});
        }
        if (frames[i][0] == 'W') firstWrite = std::min(firstWrite, i);
    }
    EXPECT_LT(lastErase, firstWrite);
    EXPECT_EQ(erased, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x1300}, {0x1300, 0x1308}}));
    EXPECT_NE(run.err.find("region 2 of 2: 0x00001300..0x00001308 (8 bytes)"), std::string::npos)
        << run.err;
}

// A block that did not verify is written again up to --retries times.
TEST_F(CliPty, RetriesWriteAFailedBlockAgain)
{
    struct Case {
        const char* retries;
        int failures;  // the first write of block 2 and the next ones fail this many times
        int status;
        size_t writes;
    } cases[] = {{"0", 1, 1, 2}, {"1", 1, 0, 4}, {"2", 3, 1, 4}};
    for (const Case& c : cases) {
        WorkingFolder scratch;
        PtyAgent line;
        // Frame 0 handshake, 1 erase, 2 block one, 3.. block two and its writes again.
        for (int k = 0; k < c.failures; ++k)
            line.Override(3 + k, PtyAgent::Record('x', 0x1080, 1, 2));
        const std::string image = scratch.WriteFile("image.bin", CountingImage(300));
        CliRun run = RunCliCaptured({"--port", line.DevicePath(), "--unchecked", "--retries",
                                     c.retries, "load", "--base", "1000", image});
        EXPECT_EQ(run.status, c.status) << c.retries << run.err;
        size_t writes = 0;
        std::vector<Bytes> frames = line.Frames();
        for (const Bytes& f : frames) writes += f[0] == 'W';
        EXPECT_EQ(writes, c.writes) << c.retries;
        // The block written again is the same frame.
        if (c.failures > 0 && frames.size() > 4) {
            EXPECT_EQ(frames[3], frames[4]);
        }
        if (c.status == 0) {
            EXPECT_NE(run.err.find("1 block(s) written again"), std::string::npos);
        }
    }
}

// Each failure class has its exit status and its text; a read that failed leaves no file.
TEST_F(CliPty, FailuresAndTheirExitStatus)
{
    const std::string image = dir.WriteFile("image.bin", CountingImage(8));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        size_t overrideFrame;
        Bytes answer;
        int status;
        const char* text;
        size_t frames;
    } cases[] = {
        {"ReadBadChecksum",
         {"read", "--base", "0", "--length", "8", "out.bin"},
         1,
         {0x05, 'r', 0x06, 1, 2, 3, 4, 5, 6, 7, 8, 0x00},
         1,
         "Read Data Checksum Error !",
         2},
        {"ReadWrongStatus",
         {"read", "--base", "0", "--length", "8", "out.bin"},
         1,
         {0x05, 'W'},
         1,
         "Read Failed - Unexpected Response!",
         2},
        {"ReadRefused",
         {"read", "--base", "0", "--length", "8", "out.bin"},
         1,
         PtyAgent::Record('v', 0, 0, 0),
         1,
         "Read Verify Failed ! at 0x00000000",
         2},
        {"VerifyNack", {"verify", "--base", "0", image}, 1, {0xA1}, 1, "Response NACK", 2},
        {"HexWithBase",
         {"load", "--base", "0", "IMAGE.hex"},
         0,
         {},
         2,
         "--base cannot be used with an Intel HEX image",
         0},
        {"ElfWithBase",
         {"verify", "--base", "0", "IMAGE.elf"},
         0,
         {},
         2,
         "--base cannot be used with an ELF image",
         0},
        {"MalformedHex", {"load", "BAD.hex"}, 0, {}, 2, "line 1: checksum error", 0},
        {"ElfWithoutData", {"load", "EMPTY.elf"}, 0, {}, 2, "File Is Empty", 0},
        {"RawWithoutBase", {"verify", image}, 0, {}, 2, "needs --base", 0},
        {"UnalignedBase", {"load", "--base", "1002", image}, 0, {}, 2, "multiple of 4", 0},
        {"ReadWithoutLength", {"read", "--base", "0", "out.bin"}, 0, {}, 2, "--length", 0},
        {"ReadPastTop",
         {"read", "--base", "FFFFFF00", "--length", "1K", "out.bin"},
         0,
         {},
         2,
         "Runs Past",
         0},
        {"BadRetries", {"--retries", "x", "load", "--base", "0", image}, 0, {}, 2, "--retries", 0},
        {"UnknownCommand", {"program", image}, 0, {}, 2, "unknown command program", 0},
    };
    dir.WriteFile("IMAGE.hex", Text(IntelHex({{0, {1, 2, 3, 4}}})));
    dir.WriteFile("IMAGE.elf", ElfImage({{0, {1, 2, 3, 4}}}));
    dir.WriteFile("BAD.hex", Text(":0400000001020304F0\n:00000001FF\n"));
    dir.WriteFile("EMPTY.elf", ElfImage({{0x1000, {}, 0x100}}));
    for (const Case& c : cases) {
        PtyAgent line;
        if (c.overrideFrame) line.Override(c.overrideFrame, c.answer);
        std::vector<std::string> args = {"--port", line.DevicePath(), "--unchecked"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(line.Frames().size(), c.frames) << c.name;
        EXPECT_FALSE(platform::FileExists("out.bin")) << c.name;
    }
}

// `read` writes beside its output file and renames only a complete read into place: a failed
// read leaves the file that was there, and a symbolic link is replaced, its target untouched.
TEST_F(CliPty, ReadReplacesItsOutputOnlyWhenWhole)
{
    struct Case {
        const char* name;
        bool fails;        // the read's one answer has a bad checksum
        bool throughLink;  // out.bin is a link to target.bin
    } cases[] = {
        {"FailedReadKeepsTheFile", true, false},
        {"FailedReadKeepsTheLinkAndItsTarget", true, true},
        {"ReadReplacesTheFile", false, false},
        {"ReadReplacesTheLinkNotItsTarget", false, true},
    };
    const Bytes old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        ::unlink("out.bin");
        dir.WriteFile("target.bin", old);
        if (c.throughLink)
            ASSERT_EQ(::symlink("target.bin", "out.bin"), 0);
        else
            dir.WriteFile("out.bin", old);
        if (c.fails) agent.Override(agent.Frames().size() + 1, {0x05, 'r', 0x06, 1, 2, 3, 4, 0x00});
        CliRun run = Run({"read", "--base", "0", "--length", "4", "out.bin"});
        EXPECT_EQ(run.status, c.fails ? 1 : 0) << c.name << ": " << run.err;
        EXPECT_EQ(FileBytes("target.bin"), old) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat("out.bin", &st), 0) << c.name;
        EXPECT_EQ(S_ISLNK(st.st_mode), c.fails && c.throughLink) << c.name;
        EXPECT_EQ(FileBytes("out.bin"), c.fails ? old : Bytes(4, 0xFF)) << c.name;
        EXPECT_EQ(std::system("test -z \"$(ls -A | grep romlift-)\""), 0) << c.name;
    }
}

// On a terminal: one redrawn bar per phase with percentage, bytes and times, each finished at
// 100 %, then the summary; --quiet: nothing but errors.
TEST_F(CliPty, WhatTheUserSees)
{
    const std::string image = dir.WriteFile("image.bin", CountingImage(300));
    CliRun run = Run({"load", "--base", "1000", image}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\rErase  ["), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\rLoad   [#######"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\rErase  [#########################] 100%  300/300 bytes  0:00 elapsed"
                           "\x1b[K\n"),
              std::string::npos)
        << run.err;
    // The load's bar counts the image's bytes and those on the line (frames and answers).
    const size_t full = run.err.find("] 100%  300/300 bytes, ");
    ASSERT_NE(full, std::string::npos) << run.err;
    const size_t line = full + std::string("] 100%  300/300 bytes, ").size();
    EXPECT_GT(std::stoul(run.err.substr(line)), 300u) << run.err;
    EXPECT_NE(run.err.find(" on the line  0:00 elapsed\x1b[K\n"
                           "Write Verify Passed: 300 bytes in 0.",
                           line),
              std::string::npos)
        << run.err;
    // The 100 % of a load is drawn once.
    EXPECT_EQ(full, run.err.rfind("] 100%  300/300 bytes, ")) << run.err;

    run = Run({"--quiet", "load", "--base", "1000", image}, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    agent.Override(agent.Frames().size() + 2, {0xA1});  // the first block of the next load
    run = Run({"--quiet", "load", "--base", "1000", image}, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "romlift-cli: Response NACK\n");

    // Plain lines: each region named once, the progress counting the whole image, each
    // percentage once.
    const std::string hex = dir.WriteFile(
        "image.hex", Text(IntelHex({{0x2000, CountingImage(256)}, {0x9000, CountingImage(4)}})));
    run = Run({"load", hex});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("region 1 of 2: 0x00002000..0x00002100 (256 bytes)\n"
                           "region 2 of 2: 0x00009000..0x00009004 (4 bytes)\n"
                           "Erase 0% complete\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Load 49% complete\nLoad 98% complete\nLoad 100% complete\n"
                           "Write Verify Passed: 260 bytes in "),
              std::string::npos)
        << run.err;
    run = Run({"verify", hex});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("region 1 of 2: 0x00002000..0x00002100 (256 bytes)\n"
                           "region 2 of 2: 0x00009000..0x00009004 (4 bytes)\n"
                           "Verify 49% complete\nVerify 98% complete\nVerify 100% complete\n"
                           "Read Verify Passed: 260 bytes in "),
              std::string::npos)
        << run.err;
}

// romlift-cli takes its default port from the window's settings, read whole, and never writes
// the settings file: not after a success, not after a failure, not in an empty folder.
struct SettingsCase {
    const char* name;
    const char* settings;   // nullptr: no ./Romlift.ini; "@" stands for the agent's long link
    bool givePort;          // --port with the agent's long link
    const char* otherPort;  // --port with this instead (nullptr: none)
    int status;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class CliSettings : public CliPty, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(CliSettings, AreReadWholeAndNeverWritten)
{
    const SettingsCase& c = GetParam();
    // A name longer than the 9 characters the settings were once cut to.
    const std::string link = "./agent-line-of-board-1";
    ASSERT_EQ(symlink(agent.DevicePath().c_str(), link.c_str()), 0);
    std::string before;
    if (c.settings) {
        before = c.settings;
        const size_t at = before.find('@');
        if (at != std::string::npos) before.replace(at, 1, link);
        std::ofstream("Romlift.ini") << before;
    }
    dir.WriteFile("image.bin", CountingImage(300));
    std::vector<std::string> args = {"--sram", "load", "--base", "10000000", "image.bin"};
    if (c.givePort) args.insert(args.begin(), {"--port", link});
    if (c.otherPort) args.insert(args.begin(), {"--port", c.otherPort});
    const CliRun r = RunCliCaptured(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.settings)
        EXPECT_EQ(dir.ReadFile("Romlift.ini"), before);
    else
        EXPECT_FALSE(platform::FileExists("./Romlift.ini"));
    if (c.status == 0) {
        EXPECT_EQ(agent.Memory(false, 0x10000000, 300), CountingImage(300));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSettings,
    ::testing::Values(SettingsCase{"SuccessInAnEmptyFolder", nullptr, true, nullptr, 0},
                      SettingsCase{"FailureInAnEmptyFolder", nullptr, false, "/dev/null", 1},
                      SettingsCase{"DefaultPortInAnEmptyFolder", nullptr, false, nullptr, 1},
                      SettingsCase{"StoredLongNameIsTheDefault",
                                   "[Serial]\nSerPort=@\n[Ports]\nCOM2=/x\n", false, nullptr, 0},
                      SettingsCase{"AnotherPortDoesNotReplaceTheStoredOne",
                                   "[Serial]\nSerPort=Com2\n", true, nullptr, 0},
                      SettingsCase{"FailureKeepsTheStoredOne", "[Serial]\nSerPort=Com2\n", false,
                                   "/dev/null", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
