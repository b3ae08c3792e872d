// romlift-cli refuses what it cannot do before anything goes on the line: command lines it
// does not understand (one line naming the fault, pointing to --help), files that are not
// regular image files (named pipes, devices, directories: never read, never waited on), and
// ranges outside the board's memory map. A scripted agent on a pseudo-terminal counts the
// frames that reached it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/SerialDevices.h"
#include "testsupport/CliFixture.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/PtyAgent.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using Bytes = std::vector<uint8_t>;

namespace {

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // "PORT" is the agent's device, "IMG" a 300-byte image
    const char* err;                // the whole of stderr
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CliRefusals : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override
    {
        image = dir.WriteFile("image.bin", CountingImage(300));
        ASSERT_EQ(mkfifo("pipe.bin", 0644), 0);
        ASSERT_EQ(mkfifo("pipe.hex", 0644), 0);
        ASSERT_EQ(mkdir("folder", 0755), 0);
        // An ELF image linked where the agent itself runs.
        dir.WriteFile("agent-block.elf", ElfImage({{0x20000000, CountingImage(64)}}));
        // Text images told by their content: one damaged in its second record, one cut short,
        // one for flash, and a raw image under a HEX name.
        std::string hex = IntelHex({{0x10000000, CountingImage(64)}});
        char& sum = hex[hex.find('\n', hex.find('\n') + 1) - 1];
        sum = sum == '0' ? '1' : '0';
        dir.WriteFile("at_sram.bin", Bytes(hex.begin(), hex.end()));
        const std::string srec = SRecords({{0x10000000, CountingImage(64)}});
        dir.WriteFile("cut.srec", Bytes(srec.begin(), srec.begin() + srec.rfind("S7")));
        const std::string flash = SRecords({{0x2000, CountingImage(300)}}, 2);
        dir.WriteFile("flash.s19", Bytes(flash.begin(), flash.end()));
        dir.WriteFile("raw.hex", CountingImage(64));
    }
    WorkingFolder dir;
    PtyAgent agent;
    std::string image;
};

TEST_P(CliRefusals, StatusTwoOneLineAndNothingSent)
{
    const RefusalCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "PORT" ? agent.DevicePath() : a == "IMG" ? image : a);
    CliRun run = RunCliCaptured(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(agent.Frames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CliRefusals,
    ::testing::Values(
        RefusalCase{"UnknownOption",
                    {"--bogus", "ports"},
                    "romlift-cli: unknown option --bogus (see romlift-cli --help)\n"},
        RefusalCase{"MissingValue",
                    {"ports", "--port"},
                    "romlift-cli: --port needs a name (see romlift-cli --help)\n"},
        RefusalCase{"EmptyInlineValue",
                    {"--port=", "ports"},
                    "romlift-cli: --port needs a name (see romlift-cli --help)\n"},
        RefusalCase{"ValueOnAFlag",
                    {"--quiet=yes", "ports"},
                    "romlift-cli: --quiet takes no value (see romlift-cli --help)\n"},
        RefusalCase{"ExtraArgumentToPorts",
                    {"ports", "extra"},
                    "romlift-cli: ports takes no file: unexpected argument 'extra' (see "
                    "romlift-cli --help)\n"},
        RefusalCase{"SecondFile",
                    {"--port=PORT", "load", "--base=0", "IMG", "other.bin"},
                    "romlift-cli: load takes one file: unexpected argument 'other.bin' (see "
                    "romlift-cli --help)\n"},
        RefusalCase{"FileToErase",
                    {"--port=PORT", "erase", "--base", "0", "--chip", "x.bin"},
                    "romlift-cli: erase takes no file: unexpected argument 'x.bin' (see "
                    "romlift-cli --help)\n"},
        RefusalCase{"NoCommand", {"--sram"}, "romlift-cli: no command (see romlift-cli --help)\n"},
        RefusalCase{"NoFile",
                    {"--port", "PORT", "verify", "--base", "0"},
                    "romlift-cli: verify needs a file (see romlift-cli --help)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the check a named pipe blocks the reader for ever and /dev/zero never ends.
INSTANTIATE_TEST_SUITE_P(
    Files, CliRefusals,
    ::testing::Values(
        RefusalCase{"Missing",
                    {"--port", "PORT", "load", "--base", "0", "nothere.bin"},
                    "romlift-cli: File Open Failed: nothere.bin: No such file or directory\n"},
        RefusalCase{"NamedPipe",
                    {"--port", "PORT", "load", "--base", "0", "pipe.bin"},
                    "romlift-cli: File Open Failed: pipe.bin: a named pipe, not a regular file\n"},
        RefusalCase{"NamedPipeAsHex",
                    {"--port", "PORT", "verify", "pipe.hex"},
                    "romlift-cli: File Open Failed: pipe.hex: a named pipe, not a regular file\n"},
        RefusalCase{"NamedPipeWithFormat",
                    {"--port", "PORT", "--format", "elf", "load", "pipe.bin"},
                    "romlift-cli: File Open Failed: pipe.bin: a named pipe, not a regular file\n"},
        RefusalCase{"DevZeroAsHex",
                    {"--port", "PORT", "--format=hex", "load", "/dev/zero"},
                    "romlift-cli: File Open Failed: /dev/zero: a character device, not a "
                    "regular file\n"},
        RefusalCase{"DevZeroAsElf",
                    {"--port", "PORT", "--format=elf", "verify", "/dev/zero"},
                    "romlift-cli: File Open Failed: /dev/zero: a character device, not a "
                    "regular file\n"},
        RefusalCase{"DevZeroRaw",
                    {"--port", "PORT", "load", "--base", "0", "/dev/zero"},
                    "romlift-cli: File Open Failed: /dev/zero: a character device, not a "
                    "regular file\n"},
        RefusalCase{"Directory",
                    {"--port", "PORT", "load", "--base", "0", "folder"},
                    "romlift-cli: File Open Failed: folder: a directory, not a regular file\n"},
        RefusalCase{"ReadIntoADirectory",
                    {"--port", "PORT", "read", "--base", "0", "--length", "8", "folder"},
                    "romlift-cli: cannot write folder: a directory, not a file\n"},
        RefusalCase{"ReadIntoAMissingFolder",
                    {"--port", "PORT", "read", "--base", "0", "--length", "8", "no/out.bin"},
                    "romlift-cli: cannot write no/out.bin: No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that looks like a text image but does not decode is never loaded as raw bytes.
INSTANTIATE_TEST_SUITE_P(
    Images, CliRefusals,
    ::testing::Values(
        RefusalCase{"DamagedHexNamedBin",
                    {"--port", "PORT", "--sram", "load", "at_sram.bin"},
                    "romlift-cli: at_sram.bin: line 2: checksum error\n"},
        RefusalCase{"DamagedHexWithABase",
                    {"--port", "PORT", "--sram", "load", "--base", "10000000", "at_sram.bin"},
                    "romlift-cli: at_sram.bin: line 2: checksum error\n"},
        RefusalCase{"CutShortSRecord",
                    {"--port", "PORT", "--sram", "verify", "cut.srec"},
                    "romlift-cli: cut.srec: no termination record (S7, S8 or S9)\n"},
        RefusalCase{"FlashImageIntoSram",
                    {"--port", "PORT", "--sram", "load", "flash.s19"},
                    "romlift-cli: 0x00002000..0x0000212C lies outside SRAM "
                    "(0x10000000..0x11000000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{"BaseForAnSRecord",
                    {"--port", "PORT", "--flash", "load", "--base", "0", "flash.s19"},
                    "romlift-cli: --base cannot be used with an S-record image: each region "
                    "loads at the address the file gives it\n"},
        RefusalCase{"RawUnderAHexName",
                    {"--port", "PORT", "load", "raw.hex"},
                    "romlift-cli: load of a raw image needs --base HEX (raw.hex holds no Intel "
                    "HEX, S-record or ELF image by its content: it is raw bytes)\n"},
        RefusalCase{"RawForcedAsSRecord",
                    {"--port", "PORT", "--format", "srec", "load", "image.bin"},
                    "romlift-cli: image.bin: line 1: a record must start with 'S'\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MemoryMap, CliRefusals,
    ::testing::Values(
        RefusalCase{"RawIntoTheAgentsBlock",
                    {"--port", "PORT", "--sram", "load", "--base", "200FFF00", "IMG"},
                    "romlift-cli: 0x200FFF00..0x2010002C would overwrite the loader agent's own "
                    "block (0x20000000..0x20100000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{"ElfLinkedForTheAgentsBlock",
                    {"--port", "PORT", "--sram", "load", "agent-block.elf"},
                    "romlift-cli: 0x20000000..0x20000040 would overwrite the loader agent's own "
                    "block (0x20000000..0x20100000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{"PastTheSram",
                    {"--port", "PORT", "--sram", "load", "--base", "30000000", "IMG"},
                    "romlift-cli: 0x30000000..0x3000012C lies outside SRAM "
                    "(0x10000000..0x11000000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{"AcrossTheEndOfSram",
                    {"--port", "PORT", "--sram", "verify", "--base", "10FFFF00", "IMG"},
                    "romlift-cli: 0x10FFFF00..0x1100002C lies outside SRAM "
                    "(0x10000000..0x11000000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{"PastTheFlash",
                    {"--port", "PORT", "--flash", "load", "--base", "FFFF00", "IMG"},
                    "romlift-cli: 0x00FFFF00..0x0100002C lies outside flash "
                    "(0x00000000..0x01000000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{"ChipEraseFromAboveZero",
                    {"--port", "PORT", "erase", "--base", "10000", "--chip"},
                    "romlift-cli: 0x00010000..0x01010000 lies outside flash "
                    "(0x00000000..0x01000000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{
            "ReadOfTheAgentsBlock",
            {"--port", "PORT", "--sram", "read", "--base", "20000000", "--length", "8", "o"},
            "romlift-cli: 0x20000000..0x20000008 lies in the loader agent's own block "
            "(0x20000000..0x20100000): nothing sent (--force sends it anyway)\n"},
        RefusalCase{
            "ReadOutsideEveryMemory",
            {"--port", "PORT", "--sram", "read", "--base", "A8000000", "--length", "4", "o"},
            "romlift-cli: 0xA8000000..0xA8000004 lies outside SRAM "
            "(0x10000000..0x11000000): nothing sent (--force sends it anyway)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What is allowed reaches the board: the last words of SRAM and flash, and the reads --force
// sends (a load outside its memory the loader engine refuses even then).
TEST(CliMemoryMap, AllowedRangesAndForceReachTheBoard)
{
    WorkingFolder dir;
    const std::string image = dir.WriteFile("image.bin", CountingImage(8));
    const std::vector<std::vector<std::string>> allowed = {
        {"--sram", "read", "--base", "20000000", "--length", "8", "--force", "agent.bin"},
        {"--sram", "load", "--base", "10FFFFF8", image},
        {"--flash", "read", "--base", "00FFFFF8", "--length", "8", "top.bin"},
    };
    {
        PtyAgent agent;
        CliRun run = RunCliCaptured({"--port", agent.DevicePath(), "--unchecked", "--sram", "load",
                                     "--base", "30000000", "--force", image});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Image Lies Outside SRAM"), std::string::npos) << run.err;
        EXPECT_EQ(agent.Frames().size(), 1u);  // the handshake only
    }
    for (const auto& args : allowed) {
        PtyAgent agent;
        // The scripted agent speaks the plain frames only.
        std::vector<std::string> line = {"--port", agent.DevicePath(), "--unchecked"};
        line.insert(line.end(), args.begin(), args.end());
        CliRun run = RunCliCaptured(line);
        EXPECT_EQ(run.status, 0) << args[1] << ": " << run.err;
        EXPECT_GT(agent.Frames().size(), 1u) << args[1];
    }
}

// A settings file that is not one (here a named pipe, which used to block the program for
// ever) is named and left unused; the port given on the command line still works.
TEST(CliSettings, ANamedPipeAsRomliftIniIsSaidAndSkipped)
{
    WorkingFolder dir;
    ASSERT_EQ(mkfifo("Romlift.ini", 0644), 0);
    PtyAgent agent;
    const std::string image = dir.WriteFile("image.bin", CountingImage(8));
    CliRun run = RunCliCaptured({"--port", agent.DevicePath(), "load", "--base", "0", image});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("romlift-cli: ./Romlift.ini: a named pipe, not a regular file: its "
                            "settings are not used\n",
                            0),
              0u)
        << run.err;
}

TEST(CliCommandLine, VersionHelpAndInlineValues)
{
    WorkingFolder dir;
    CliRun run = RunCliCaptured({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("romlift-cli ") + BOARDTOOLS_VERSION + "\n");
    run = RunCliCaptured({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("quiet for 0.3 s"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5 times at most within 10 s"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");

    PtyAgent agent;
    const std::string image = dir.WriteFile("image.bin", CountingImage(300));
    run = RunCliCaptured({"--port=" + agent.DevicePath(), "--sram", "load", "--base=10000000",
                          "--retries=2", "--format=raw", image});
    EXPECT_EQ(run.status, 0) << run.err;
    // After "--", a word that looks like an option is the file.
    dir.WriteFile("--odd.bin", CountingImage(4));
    run = RunCliCaptured({"--port", agent.DevicePath(), "load", "--base", "0", "--", "--odd.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(CliArguments, LengthsAndAddresses)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } lengths[] = {
        {"300", true, 300},      {"0x12C", true, 300},
        {"0X12c", true, 300},    {"4K", true, 4096},
        {"4k", true, 4096},      {"2M", true, 0x200000},
        {"0x10K", true, 0x4000}, {"4294967295", true, 0xFFFFFFFF},
        {"4194304K", false, 0},  {"4294967296", false, 0},
        {"12Q", false, 0},       {"K", false, 0},
        {"0x", false, 0},        {"-4", false, 0},
        {"", false, 0},          {"1.5K", false, 0},
    };
    for (const Case& c : lengths) {
        uint32_t v = 0;
        EXPECT_EQ(romlift::ParseLengthArg(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    Case addresses[] = {
        {"10000000", true, 0x10000000},
        {"0x10000000", true, 0x10000000},
        {"ffffffff", true, 0xFFFFFFFF},
        {"0", true, 0},
        {"123456789", false, 0},
        {"0x", false, 0},
        {"12G4", false, 0},
        {"", false, 0},
    };
    for (const Case& c : addresses) {
        uint32_t v = 0;
        std::string digits;
        EXPECT_EQ(romlift::ParseAddressArg(c.text, &v, &digits), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// `ports` lists the built-in serial ports that have a UART behind them, beside the USB
// adapters; the kernel's many ttyS names without hardware, and names without a device, are
// left out.
TEST(CliPorts, ListBuiltInPortsWithAUart)
{
    WorkingFolder dir;
    for (const char* d : {"sys", "sys/ttyS0", "sys/ttyS1", "sys/ttyS2", "sys/ttyS3", "sys/ttyUSB0",
                          "sys/tty1", "dev"})
        ASSERT_EQ(mkdir(d, 0755), 0) << d;
    dir.WriteFile("sys/ttyS0/type", {'4', '\n'});
    dir.WriteFile("sys/ttyS1/type", {'0', '\n'});  // a name without a UART
    dir.WriteFile("sys/ttyS3/type", {'4', '\n'});  // no device for it
    for (const char* d : {"ttyS0", "ttyS1", "ttyS2", "ttyUSB0", "tty1"})
        ASSERT_EQ(symlink("/dev/null", (std::string("dev/") + d).c_str()), 0);
    std::ostringstream out;
    romlift::ListPorts(out, "./Romlift.ini", "sys", "dev");
    const std::string text = out.str();
    EXPECT_NE(text.find("COM1 -> /dev/ttyUSB0"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndev/ttyS0  built-in serial port\ndev/ttyUSB0\n"), std::string::npos)
        << text;
    for (const char* absent : {"ttyS1", "ttyS2", "ttyS3", "tty1"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in " << text;
    // --all-ports leaves the built-in ports out.
    for (const romlift::SerialDevice& d : romlift::SystemSerialDevices(false, "sys", "dev"))
        EXPECT_EQ(d.path.find("ttyS"), std::string::npos) << d.path;
}

}  // namespace
