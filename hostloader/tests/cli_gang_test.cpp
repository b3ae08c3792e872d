// romlift-cli for several boards, the parts that need no board: which words ask for several
// boards, the ports file, two names of one device, the command lines refused before any
// board is touched, the live view on a terminal and in a log, the closing table and its JSON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "hostloader/cli/GangImage.h"
#include "hostloader/cli/GangReport.h"
#include "hostloader/cli/GangView.h"
#include "hostloader/cli/PortList.h"
#include "testsupport/CliFixture.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using namespace romlift;

namespace {

TEST(GangCrc, MatchesTheStandardCheckValue)
{
    WorkingFolder work;
    const std::string text = "123456789";
    const std::vector<uint8_t> nine(text.begin(), text.end());
    CliOptions o;
    o.command = "load";
    o.file = work.WriteFile("nine.bin", nine);
    o.baseGiven = true;
    GangImage image;
    std::string error;
    ASSERT_TRUE(ReadGangImage(o, &image, &error)) << error;
    EXPECT_EQ(image.crc32, 0xCBF43926u);
    // Over the regions one after another, as a HEX image gives them.
    o.baseGiven = false;
    o.file = work.WriteFile("nine.hex", IntelHex({{0x1000, {nine.begin(), nine.begin() + 4}},
                                                  {0x2000, {nine.begin() + 4, nine.end()}}}));
    GangImage pieces;
    ASSERT_TRUE(ReadGangImage(o, &pieces, &error)) << error;
    ASSERT_EQ(pieces.regions.size(), 2u);
    EXPECT_EQ(pieces.crc32, 0xCBF43926u);
}

TEST(GangOptions, WhichCommandLinesAskForSeveralBoards)
{
    struct Case {
        std::vector<std::string> args;
        bool several;
    };
    const Case cases[] = {
        {{"--port", "a", "load", "x"}, false},
        {{"--port", "a", "--port=b", "load", "x"}, true},
        {{"--ports", "rack.txt", "load", "x"}, true},
        {{"--ports=rack.txt", "load", "x"}, true},
        {{"load", "x", "--all-ports"}, true},
        {{"--port", "a", "load", "x", "--json=t.json"}, true},
        {{"--port", "a", "--yes", "load", "x"}, false},
        // After "--" words are files, not options.
        {{"--port", "a", "load", "--", "--port"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsGangCommandLine(c.args), c.several) << c.args.size();

    GangRequest r;
    std::string why;
    ASSERT_TRUE(SplitGangOptions({"--port", "a", "--sram", "--port=b", "--json", "o.json", "load",
                                  "--yes", "--base", "0", "f"},
                                 &r, &why));
    EXPECT_EQ(r.ports, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.jsonPath, "o.json");
    EXPECT_TRUE(r.yes);
    EXPECT_EQ(r.rest, (std::vector<std::string>{"--sram", "load", "--base", "0", "f"}));
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "a", "--json"},
                                                {"--yes=no"},
                                                {"--port="},
                                                {"--ports", "a", "--ports", "b"}}) {
        GangRequest ignored;
        EXPECT_FALSE(SplitGangOptions(bad, &ignored, &why)) << bad.front();
    }
}

TEST(GangPorts, FileAndDevices)
{
    WorkingFolder work;
    std::ofstream("rack.txt")
        << "# rack 1\n/dev/ttyUSB0\n\n  \t/dev/ttyUSB1 \r\n#/dev/ttyUSB9\nCOM3";
    std::vector<std::string> ports;
    std::string why;
    ASSERT_TRUE(ReadPortsFile("rack.txt", &ports, &why)) << why;
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "COM3"}));
    EXPECT_FALSE(ReadPortsFile("missing.txt", &ports, &why));
    EXPECT_NE(why.find("missing.txt"), std::string::npos) << why;

    // Two names of one device (a link to it, a COM name mapped to it) are one board.
    ASSERT_EQ(symlink("/dev/null", "board-link"), 0);
    std::ofstream("Romlift.ini") << "[Ports]\nCOM4=/dev/null\n";
    EXPECT_EQ(FindSharedDevice({"/dev/zero", "./board-link"}, "./Romlift.ini"), "");
    EXPECT_NE(FindSharedDevice({"/dev/null", "./board-link"}, "./Romlift.ini").find("same device"),
              std::string::npos);
    EXPECT_NE(FindSharedDevice({"COM4", "/dev/zero", "/dev/null"}, "./Romlift.ini")
                  .find("ports COM4 and /dev/null"),
              std::string::npos);
    EXPECT_NE(FindSharedDevice({"/dev/zero", "/dev/zero"}, "./Romlift.ini").find("given twice"),
              std::string::npos);
    // --all-ports lists the mapped COM name's device once, as `ports` shows it.
    const std::vector<std::string> all = AllSerialDevices("./Romlift.ini");
    EXPECT_EQ(std::count(all.begin(), all.end(), "/dev/null"), 1);
}

// Refused before any board is touched: the ports do not exist, so a command that went to
// them would end with status 1, not 2.
TEST(GangUsage, RefusedBeforeAnyBoardIsTouched)
{
    WorkingFolder work;
    work.WriteFile("image.bin", std::vector<uint8_t>(64, 1));
    work.WriteFile("empty.bin", {});
    std::ofstream("nothing.txt") << "# no ports\n";
    const std::vector<std::string> two = {"--port", "/nonexistent/a", "--port", "/nonexistent/b"};
    struct Case {
        std::vector<std::string> words;
        const char* message;
        bool twoPorts = true;  // the two ports above come first
    };
    const Case cases[] = {
        {{"--sram", "read", "--base", "10000000", "--length", "4", "o.bin"},
         "load, verify and erase only"},
        {{"--sram", "load", "--base", "10000000", "missing.bin"}, "File Open Failed: missing.bin"},
        {{"--sram", "load", "--base", "10000000", "empty.bin"}, "File Is Empty"},
        {{"--sram", "load", "image.bin"}, "needs --base"},
        {{"--sram", "load", "--base", "10000002", "image.bin"}, "multiple of 4"},
        {{"--sram", "load", "--base", "20000000", "image.bin"}, "loader agent's own block"},
        {{"--sram", "load", "--base", "10000000", "image.bin", "extra"}, "takes one file"},
        {{"erase", "--base", "0"}, "erase needs --base HEX and one of"},
        {{"erase", "--base", "10000", "--upper", "100"}, "End Address must be >= Base Address"},
        {{"--sram", "load", "--base", "10000000", "image.bin", "--json", "no/dir/o.json"},
         "cannot write no/dir/o.json"},
        {{"--port", "/nonexistent/a", "--sram", "load", "--base", "10000000", "image.bin"},
         "given twice"},
        {{"--ports", "nothing.txt", "--sram", "load", "--base", "10000000", "image.bin"},
         "no port to work on",
         false},
        {{"--ports", "none.txt", "--sram", "load", "--base", "10000000", "image.bin"},
         "cannot read the ports file none.txt"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.twoPorts ? two : std::vector<std::string>{};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const CliRun run = RunCliCaptured(args);
        EXPECT_EQ(run.status, 2) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
    // The same memory-map refusal is overridden by --force and then reaches the (missing)
    // boards.
    const CliRun forced =
        RunCliCaptured({"--port", "/nonexistent/a", "--port", "/nonexistent/b", "--force", "--sram",
                        "load", "--base", "20000000", "image.bin"});
    EXPECT_EQ(forced.status, 1) << forced.err;
}

BoardSnapshot Loading(uint32_t percent, uint64_t done)
{
    BoardSnapshot b;
    b.phase = "Load";
    b.percent = percent;
    b.done = done;
    b.total = 1000;
    b.phaseSeconds = 2;
    b.seconds = 3;
    b.progressText = "Load " + std::to_string(percent) + "% complete";
    return b;
}

TEST(GangView, TerminalRowsAreRedrawnInPlaceAndNeverWrap)
{
    std::ostringstream err;
    GangView view(err, true, false, {"/dev/ttyUSB0", "/dev/ttyUSB10"});
    view.SetWidth(40);
    view.Update({Loading(10, 100), Loading(20, 200)});
    const std::string first = err.str();
    err.str("");
    BoardSnapshot failed = Loading(30, 300);
    failed.finished = true;
    failed.status = "Target Not Responding !";
    view.Update({Loading(50, 500), failed});
    const std::string second = err.str();

    EXPECT_EQ(first.rfind("\x1b[", 0), std::string::npos) << "the first draw starts where it is";
    EXPECT_EQ(second.rfind("\x1b[2A", 0), 0u) << "a redraw goes back up both rows";
    for (const std::string& draw : {first, second}) {
        std::istringstream rows(draw);
        int count = 0;
        for (std::string row; std::getline(rows, row); ++count) {
            const size_t start = row.find('\r');
            const size_t end = row.find("\x1b[K");
            ASSERT_NE(start, std::string::npos) << row;
            ASSERT_NE(end, std::string::npos) << row;
            EXPECT_LE(end - start - 1, 39u) << row;
        }
        EXPECT_EQ(count, 2);
    }
    // Ports line up; the finished board says how it ended.
    EXPECT_NE(first.find("\r/dev/ttyUSB0   Load     10%  100/1000"), std::string::npos) << first;
    EXPECT_NE(second.find("\r/dev/ttyUSB10  failed: Target Not Respo\x1b[K"), std::string::npos)
        << second;
}

TEST(GangView, PlainLinesOnlyWhenABoardsTextChanges)
{
    std::ostringstream err;
    GangView view(err, false, false, {"a", "b"});
    view.Update({Loading(1, 10), Loading(1, 10)});
    view.Update({Loading(1, 12), Loading(2, 20)});
    BoardSnapshot done = Loading(100, 1000);
    done.finished = true;
    done.ok = true;
    view.Update({done, Loading(2, 20)});
    view.Update({done, Loading(2, 20)});
    EXPECT_EQ(err.str(), "a: Load 1% complete\nb: Load 1% complete\nb: Load 2% complete\n"
                         "a: Load 100% complete\na: OK\n");

    std::ostringstream quiet;
    GangView silent(quiet, false, true, {"a"});
    silent.Update({done});
    EXPECT_EQ(quiet.str(), "");
}

TEST(GangReport, TableAndJsonOfEveryBoard)
{
    GangOutcome o;
    o.command = "load";
    o.image = "image.bin";
    o.imageBytes = 1000;
    o.imageCrc32 = 0x0BADF00D;
    o.ports = {"/dev/ttyUSB0", "COM2", "port \"3\"\xff"};
    BoardSnapshot ok = Loading(100, 1000);
    ok.ok = ok.finished = true;
    ok.status = "Write Verify Passed";
    ok.seconds = 12.3456;
    ok.line = romlift::LineAgreement{true, 460800, ""};
    BoardSnapshot failed = Loading(30, 384);
    failed.line = romlift::LineAgreement{false, 57600, ""};
    failed.finished = true;
    failed.status = "Write Verify Failed ! at 0x10000180: expected 0x1, found 0x0";
    BoardSnapshot unopened;
    unopened.finished = true;
    unopened.status = "Connection to Target Failed ! (/dev/ttyUSB1: not found)";
    o.boards = {ok, failed, unopened};
    o.exitStatus = 1;

    std::ostringstream table;
    PrintGangTable(o, table);
    // Texts to the left, numbers to the right, two blanks between columns; the line speed each
    // board's connect agreed ("plain": no checked frames), "-" for one that did not connect.
    EXPECT_EQ(
        table.str(),
        "port          result" + std::string(64, ' ') +
            "line         bytes     time  CRC-32\n"
            "/dev/ttyUSB0  OK" +
            std::string(68, ' ') +
            "460800        1000  12.35 s  0BADF00D\n"
            "COM2          failed: Write Verify Failed ! at 0x10000180: expected 0x1, found 0x0"
            "  57600 plain    384   3.00 s  0BADF00D\n"
            "port \"3\"\xff     failed: Connection to Target Failed ! (/dev/ttyUSB1: not found)" +
            std::string(7, ' ') + "-" + std::string(16, ' ') +
            "0   0.00 s  0BADF00D\n"
            "1 of 3 boards OK\n");

    const nlohmann::json doc = nlohmann::json::parse(GangJson(o));
    EXPECT_EQ(doc["image_crc32"], "0BADF00D");
    EXPECT_EQ(doc["exit_status"], 1);
    ASSERT_EQ(doc["boards"].size(), 3u);
    EXPECT_EQ(doc["boards"][0]["seconds"], 12.346);
    EXPECT_EQ(doc["boards"][1]["result"], "failed");
    EXPECT_EQ(doc["boards"][1]["bytes"], 384);
    EXPECT_EQ(doc["boards"][1]["status"], failed.status);
    EXPECT_EQ(doc["boards"][0]["baud"], 460800);
    EXPECT_EQ(doc["boards"][0]["checked"], true);
    EXPECT_EQ(doc["boards"][1]["checked"], false);
    EXPECT_TRUE(doc["boards"][2]["baud"].is_null());
    // A name that is not UTF-8 still gives a document that parses, its quotes escaped.
    EXPECT_EQ(doc["boards"][2]["port"], "port \"3\"\xEF\xBF\xBD");

    // An erase has no image: no CRC column, no image fields.
    o.command = "erase";
    o.image.clear();
    std::ostringstream erased;
    PrintGangTable(o, erased);
    EXPECT_EQ(erased.str().find("CRC-32"), std::string::npos);
    EXPECT_FALSE(nlohmann::json::parse(GangJson(o)).contains("image_crc32"));
}

}  // namespace
