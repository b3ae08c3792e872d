// romlift-cli on several boards at once, the real program against several boardsims (the
// loader agent on a pseudo-terminal each): every board loaded and checked byte for byte in
// the board's own memory, one board that dies or has a bad line while the others finish, a
// port that will not open, Ctrl-C, --all-ports through the settings file, and the --json
// document read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "hostloader/cli/PortList.h"
#include "hostloader/engine/Hex32.h"
#include "hostloader/engine/LoaderEngine.h"
#include "protocol/LineCrc.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/Wait.h"

using namespace testsupport;

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

namespace {

// One emulated board in a folder of its own, with its SRAM written to a file when it ends and
// its flash kept in a file.
struct Board {
    explicit Board(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--sram-dump", dir.File("sram.bin"), "--flash",
                                         dir.File("flash.bin")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<testsupport::BoardsimProcess>(dir, args);
    }
    const std::string& Link() const { return sim->link(); }
    // Ends the board and gives the first `count` bytes of its memory from `offset` on.
    Bytes Memory(const char* memory, size_t offset, size_t count)
    {
        EXPECT_EQ(sim->stop(SIGTERM), 0) << sim->errors();
        return ReadBytes(dir.File(std::string(memory) + ".bin"), offset, count);
    }

    TempFolder dir;
    std::unique_ptr<testsupport::BoardsimProcess> sim;
};

// The real program, with stdin, stdout and stderr in files of the working directory.
class Program {
public:
    explicit Program(std::vector<std::string> args, const std::string& input = "")
    {
        WriteText("stdin.txt", input);
        args.insert(args.begin(), ROMLIFT_CLI_PROGRAM);
        ChildSetup setup;
        setup.in = "stdin.txt";
        setup.out = "stdout.txt";
        setup.err = "stderr.txt";
        child_ = ChildProcess(args, setup);
    }
    // Waits (up to a minute) until stderr holds `text`.
    bool WaitFor(const std::string& text)
    {
        return WaitUntil([&] { return Err().find(text) != std::string::npos; },
                         std::chrono::minutes(1));
    }
    void Signal(int sig) { child_.Signal(sig); }
    int Wait() { return child_.Wait().ShellStatus(); }
    static std::string Out() { return ReadText("stdout.txt"); }
    static std::string Err() { return ReadText("stderr.txt"); }

private:
    ChildProcess child_;
};

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// The table row of a port: the line of stdout that starts with it.
std::string RowOf(const std::string& table, const std::string& port)
{
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(port + " ", 0) == 0) return line;
    return "";
}

json ReadJson(const std::string& path)
{
    std::ifstream in(path);
    return json::parse(in);
}

// Every line of a log without a terminal belongs to one board, whole.
void ExpectOnlyBoardLines(const std::string& err, const std::vector<std::string>& ports)
{
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        bool mine = false;
        for (const std::string& p : ports) mine = mine || line.rfind(p + ": ", 0) == 0;
        EXPECT_TRUE(mine) << "a line of no board: " << line;
    }
}

class Gang : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& b : boards) ASSERT_TRUE(b->sim->linked()) << b->sim->errors();
    }
    std::vector<std::string> Ports() const
    {
        std::vector<std::string> ports;
        for (const auto& b : boards) ports.push_back(b->Link());
        return ports;
    }
    void AddBoards(size_t n)
    {
        while (boards.size() < n) boards.push_back(std::make_unique<Board>());
    }

    std::vector<std::unique_ptr<Board>> boards;
    WorkingFolder work;
};

TEST_F(Gang, EveryBoardIsLoadedByteForByteIntoSram)
{
    AddBoards(4);
    SetUp();
    const Bytes image = Pattern(150000, 1);
    const std::string path = work.WriteFile("image.bin", image);
    // Two ports on the command line, two from a ports file with a comment and a blank line.
    std::ofstream("rack.txt") << Lines(
        {"# the rack's left half", boards[2]->Link(), "", "  " + boards[3]->Link() + "  "});
    Program run({"--port", boards[0]->Link(), "--port=" + boards[1]->Link(), "--ports", "rack.txt",
                 "--sram", "load", "--base", "10000000", path, "--json", "out.json"});
    ASSERT_EQ(run.Wait(), 0) << Program::Err() << Program::Out();

    ExpectOnlyBoardLines(Program::Err(), Ports());
    const std::string crc = romlift::Hex32(loader::crc32(image.data(), image.size()));
    for (const std::string& port : Ports()) {
        const std::string row = RowOf(Program::Out(), port);
        EXPECT_NE(row.find(" OK "), std::string::npos) << Program::Out();
        EXPECT_NE(row.find(" 150000 "), std::string::npos) << row;
        EXPECT_NE(row.find(crc), std::string::npos) << row;
        EXPECT_NE(Program::Err().find(port + ": OK\n"), std::string::npos) << Program::Err();
    }
    EXPECT_NE(Program::Out().find("4 of 4 boards OK"), std::string::npos) << Program::Out();

    const json doc = ReadJson("out.json");
    EXPECT_EQ(doc["command"], "load");
    EXPECT_EQ(doc["image_crc32"], crc);
    EXPECT_EQ(doc["image_bytes"], 150000);
    EXPECT_EQ(doc["exit_status"], 0);
    EXPECT_EQ(doc["interrupted"], false);
    ASSERT_EQ(doc["boards"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(doc["boards"][i]["port"], Ports()[i]);
        EXPECT_EQ(doc["boards"][i]["result"], "OK");
        EXPECT_EQ(doc["boards"][i]["status"], "Write Verify Passed");
        EXPECT_EQ(doc["boards"][i]["bytes"], 150000);
    }
    // Nothing but the document is left beside it.
    EXPECT_EQ(std::system("test \"$(ls -A | grep -c out.json)\" = 1"), 0);

    for (auto& b : boards) EXPECT_EQ(b->Memory("sram", 0, image.size()), image);
}

TEST_F(Gang, IntelHexRegionsGoIntoEveryBoardsFlashAndVerify)
{
    AddBoards(3);
    SetUp();
    // Two regions in one flash sector: each board erases both before writing either.
    const Bytes low = Pattern(3000, 2), high = Pattern(700, 3);
    const std::string path = work.WriteFile("image.hex", [&] {
        const std::string text = IntelHex({{0x00020000, low}, {0x00020C00, high}});
        return Bytes(text.begin(), text.end());
    }());
    std::vector<std::string> load = {"--flash", "load", path}, verify = {"verify", path};
    for (const std::string& port : Ports()) {
        for (auto* args : {&load, &verify}) args->insert(args->begin(), {"--port", port});
    }
    {
        Program run(load);
        ASSERT_EQ(run.Wait(), 0) << Program::Err() << Program::Out();
    }
    Program check(verify);
    ASSERT_EQ(check.Wait(), 0) << Program::Err() << Program::Out();
    EXPECT_NE(Program::Out().find("3 of 3 boards OK"), std::string::npos) << Program::Out();
    for (auto& b : boards) {
        Bytes flash = b->Memory("flash", 0x20000, 0xC00 + high.size());
        EXPECT_EQ(Bytes(flash.begin(), flash.begin() + low.size()), low);
        // Between the regions the flash stays erased.
        EXPECT_EQ(Bytes(flash.begin() + low.size(), flash.begin() + 0xC00),
                  Bytes(0xC00 - low.size(), 0xFF));
        EXPECT_EQ(Bytes(flash.begin() + 0xC00, flash.end()), high);
    }
}

// The image formats on two boards at once: each told by what the file holds, every board's
// memory holding the image; images that cannot be loaded are refused before any board is
// touched.
struct GangImageCase {
    const char* name;
    const char* memory;  // --flash, --sram
    const char* file;    // the file's name
    std::string text;    // its content (empty: an ELF of the regions)
    std::vector<HexPiece> regions;
    int status;  // 0, or 2: refused
    const char* refusal;
};

void PrintTo(const GangImageCase& c, std::ostream* os) { *os << c.name; }

class GangImages : public Gang, public ::testing::WithParamInterface<GangImageCase> {};

TEST_P(GangImages, LoadIntoEveryBoardOrNone)
{
    const GangImageCase& c = GetParam();
    AddBoards(2);
    SetUp();
    std::vector<ElfSegment> segments;
    for (const HexPiece& r : c.regions) segments.push_back({r.address, r.bytes});
    const std::string path = work.WriteFile(
        c.file, c.text.empty() ? ElfImage(segments) : Bytes(c.text.begin(), c.text.end()));
    std::vector<std::string> load = {c.memory, "load", path}, verify = {c.memory, "verify", path};
    for (const std::string& port : Ports())
        for (auto* args : {&load, &verify}) args->insert(args->begin(), {"--port", port});
    {
        Program run(load);
        ASSERT_EQ(run.Wait(), c.status) << Program::Err() << Program::Out();
    }
    if (c.status != 0) {
        const std::string err = Program::Err();
        EXPECT_EQ(err.rfind("romlift-cli: ", 0), 0u) << err;
        EXPECT_NE(err.find(std::string(c.refusal) + "\n"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(Program::Out(), "");  // no table: no board was touched
        return;
    }
    Program check(verify);
    ASSERT_EQ(check.Wait(), 0) << Program::Err() << Program::Out();
    EXPECT_NE(Program::Out().find("2 of 2 boards OK"), std::string::npos) << Program::Out();
    const bool flash = std::string(c.memory) == "--flash";
    for (auto& b : boards) {
        const HexPiece& r = c.regions.front();
        EXPECT_EQ(b->Memory(flash ? "flash" : "sram", r.address & 0x00FFFFFF, r.bytes.size()),
                  r.bytes);
    }
}

std::string Damaged(std::string text)
{
    char& sum = text[text.find('\n', text.find('\n') + 1) - 1];
    sum = sum == '0' ? '1' : '0';  // the checksum of the second line
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GangImages,
    ::testing::Values(GangImageCase{"SRecordNamedBin",
                                    "--sram",
                                    "at.bin",
                                    SRecords({{0x10002000, Pattern(3000, 20)}}),
                                    {{0x10002000, Pattern(3000, 20)}},
                                    0,
                                    nullptr},
                      GangImageCase{"S19IntoFlash",
                                    "--flash",
                                    "image.s19",
                                    SRecords({{0x00004000, Pattern(700, 21)}}, 2),
                                    {{0x00004000, Pattern(700, 21)}},
                                    0,
                                    nullptr},
                      GangImageCase{"ElfNamedHex",
                                    "--sram",
                                    "firmware.hex",
                                    "",
                                    {{0x10008000, Pattern(0x400, 22)}},
                                    0,
                                    nullptr},
                      GangImageCase{"HexNamedTxt",
                                    "--flash",
                                    "image.ihx.txt",
                                    IntelHex({{0x00030000, Pattern(500, 23)}}),
                                    {{0x00030000, Pattern(500, 23)}},
                                    0,
                                    nullptr},
                      GangImageCase{"DamagedSRecord",
                                    "--sram",
                                    "at.srec",
                                    Damaged(SRecords({{0x10000000, Pattern(100, 24)}})),
                                    {},
                                    2,
                                    "at.srec: line 2: checksum error"},
                      GangImageCase{
                          "FlashImageIntoSram",
                          "--sram",
                          "flash.hex",
                          IntelHex({{0x00001000, Pattern(64, 25)}}),
                          {},
                          2,
                          "0x00001000..0x00001040 lies outside SRAM (0x10000000..0x11000000): "
                          "nothing sent (--force sends it anyway)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The boards take the line plan of the command line as one board does (the same function sets
// up every engine): the speed, shown for each board, and plain frames when asked for.
TEST_F(Gang, EveryBoardTakesTheLinePlan)
{
    AddBoards(2);
    SetUp();
    const Bytes image = Pattern(20000, 26);
    const std::string path = work.WriteFile("image.bin", image);
    struct Plan {
        std::vector<std::string> options;
        const char* line;  // the table's line column
        bool checked;
    } plans[] = {
        {{"--baud", "460800"}, "460800", true},
        {{"--baud=230400", "--no-check"}, "230400", true},
        {{"--unchecked", "--baud", "460800"}, "57600 plain", false},
    };
    for (const Plan& plan : plans) {
        std::vector<std::string> args = {"--sram", "load",   "--base",  "10000000",
                                         path,     "--json", "out.json"};
        args.insert(args.end(), plan.options.begin(), plan.options.end());
        for (const std::string& p : Ports()) args.insert(args.end(), {"--port", p});
        Program run(args);
        ASSERT_EQ(run.Wait(), 0) << Program::Err() << Program::Out();
        const json doc = ReadJson("out.json");
        for (size_t i = 0; i < Ports().size(); ++i) {
            const std::string row = RowOf(Program::Out(), Ports()[i]);
            EXPECT_NE(row.find(std::string("  ") + plan.line + "  "), std::string::npos)
                << plan.line << ": " << Program::Out();
            EXPECT_EQ(doc["boards"][i]["baud"], std::stoi(plan.line)) << doc.dump();
            EXPECT_EQ(doc["boards"][i]["checked"], plan.checked) << doc.dump();
        }
    }
    for (auto& b : boards) EXPECT_EQ(b->Memory("sram", 0, image.size()), image);
}

// A board that goes silent in the middle of its load, or whose line loses bytes, fails alone:
// the others finish, and the table and the exit status say which one did not.
struct FailingBoard {
    const char* name;
    std::vector<std::string> boardArgs;  // of the failing board
    bool killMidLoad;
    const char* status;  // the start of its status text
};

void PrintTo(const FailingBoard& c, std::ostream* os) { *os << c.name; }

class GangFailure : public Gang, public ::testing::WithParamInterface<FailingBoard> {};

TEST_P(GangFailure, OnlyThatBoardFails)
{
    const FailingBoard& c = GetParam();
    boards.push_back(std::make_unique<Board>());
    boards.push_back(std::make_unique<Board>(c.boardArgs));
    boards.push_back(std::make_unique<Board>());
    SetUp();
    const Bytes image = Pattern(400000, 4);
    const std::string path = work.WriteFile("image.bin", image);
    std::vector<std::string> args = {"--sram", "load",   "--base",  "10000000",
                                     path,     "--json", "out.json"};
    for (const std::string& p : Ports()) args.insert(args.end(), {"--port", p});
    Program run(args);
    if (c.killMidLoad) {
        ASSERT_TRUE(run.WaitFor(boards[1]->Link() + ": Load 1")) << Program::Err();
        boards[1]->sim->stop(SIGKILL);
    }
    ASSERT_EQ(run.Wait(), 1) << Program::Err() << Program::Out();

    const std::string bad = RowOf(Program::Out(), boards[1]->Link());
    EXPECT_NE(bad.find(std::string("failed: ") + c.status), std::string::npos) << Program::Out();
    EXPECT_NE(Program::Out().find("2 of 3 boards OK"), std::string::npos) << Program::Out();
    const json doc = ReadJson("out.json");
    EXPECT_EQ(doc["exit_status"], 1);
    EXPECT_EQ(doc["boards"][1]["result"], "failed");
    EXPECT_EQ(doc["boards"][1]["status"].get<std::string>().rfind(c.status, 0), 0u) << doc.dump();
    // It got part of the way at most.
    EXPECT_LT(doc["boards"][1]["bytes"].get<uint64_t>(), image.size());
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(doc["boards"][i]["result"], "OK") << doc.dump();
        EXPECT_EQ(boards[i]->Memory("sram", 0, image.size()), image);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GangFailure,
    ::testing::Values(FailingBoard{"KilledMidLoad", {}, true, "Target Not Responding !"},
                      // Bytes lost towards the host: answers arrive short or not at all, more
                      // often than asking again can mend.
                      FailingBoard{
                          "LineLosesBytes", {"--line-faults", "drop=0.3,dir=tx"}, false, ""}),
    [](const ::testing::TestParamInfo<FailingBoard>& i) { return std::string(i.param.name); });

TEST_F(Gang, PortsThatWillNotOpenAreRowsOfTheTable)
{
    AddBoards(2);
    SetUp();
    // A port another program holds, and one that does not exist.
    const int held = ::open(boards[1]->Link().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string missing = work.Path() + "/no-such-port";
    const Bytes image = Pattern(20000, 5);
    const std::string path = work.WriteFile("image.bin", image);
    Program run({"--port", boards[0]->Link(), "--port", missing, "--port", boards[1]->Link(),
                 "--sram", "load", "--base", "10000000", path});
    ASSERT_EQ(run.Wait(), 1) << Program::Err() << Program::Out();
    ::close(held);
    EXPECT_NE(RowOf(Program::Out(), missing)
                  .find("failed: Connection to Target Failed ! (" + missing + ": "),
              std::string::npos)
        << Program::Out();
    EXPECT_NE(RowOf(Program::Out(), boards[1]->Link()).find("in use by another program"),
              std::string::npos)
        << Program::Out();
    EXPECT_NE(RowOf(Program::Out(), boards[0]->Link()).find(" OK "), std::string::npos)
        << Program::Out();
    EXPECT_EQ(boards[0]->Memory("sram", 0, image.size()), image);
}

TEST_F(Gang, CtrlCStopsEveryBoardAfterItsFrameAndPrintsTheTable)
{
    AddBoards(3);
    SetUp();
    const Bytes image = Pattern(1 << 20, 6);
    const std::string path = work.WriteFile("image.bin", image);
    std::vector<std::string> args = {"--sram", "load",   "--base",  "10000000",
                                     path,     "--json", "out.json"};
    for (const std::string& p : Ports()) args.insert(args.end(), {"--port", p});
    Program run(args);
    for (const std::string& p : Ports()) ASSERT_TRUE(run.WaitFor(p + ": Load 1")) << Program::Err();
    run.Signal(SIGINT);
    ASSERT_EQ(run.Wait(), 130) << Program::Err() << Program::Out();

    EXPECT_NE(Program::Out().find("0 of 3 boards OK (interrupted)"), std::string::npos)
        << Program::Out();
    const json doc = ReadJson("out.json");
    EXPECT_EQ(doc["interrupted"], true);
    EXPECT_EQ(doc["exit_status"], 130);
    for (size_t i = 0; i < 3; ++i) {
        const json& row = doc["boards"][i];
        const uint64_t done = row["bytes"].get<uint64_t>();
        EXPECT_GT(done, 0u);
        EXPECT_LT(done, image.size());
        // The bytes the table counts end where the engine says the load stopped.
        char stopped[96];
        std::snprintf(stopped, sizeof stopped, romlift::LOAD_STOPPED_FORMAT,
                      static_cast<unsigned>(0x10000000 + done));
        EXPECT_EQ(row["status"], stopped) << doc.dump();
        // Each board was left between two frames: a command right after goes straight on,
        // and what the table counts as written is there.
        const std::string written =
            work.WriteFile("done.bin", Bytes(image.begin(), image.begin() + done));
        const CliRun next = RunCliCaptured(
            {"--port", Ports()[i], "--sram", "verify", "--base", "10000000", written});
        EXPECT_EQ(next.status, 0) << next.err << doc.dump();
    }
}

TEST_F(Gang, AllPortsTakesTheSettingsFilesPortsAndAsksFirst)
{
    // The machine's own USB serial devices would join the boards: never load those.
    if (!romlift::AllSerialDevices("/nonexistent/Romlift.ini").empty())
        GTEST_SKIP() << "this machine has serial devices of its own";
    AddBoards(2);
    SetUp();
    // Both boards by COM name.
    std::ofstream("Romlift.ini") << Lines(
        {"[Ports]", "COM1=" + boards[0]->Link(), "COM2=" + boards[1]->Link()});
    const Bytes image = Pattern(5000, 7);
    const std::string path = work.WriteFile("image.bin", image);
    const std::vector<std::string> args = {"--all-ports", "--sram",   "load",
                                           "--base",      "10000000", path};
    {
        Program declined(args, "n\n");
        EXPECT_EQ(declined.Wait(), 2);
        EXPECT_NE(Program::Err().find("load on these "), std::string::npos) << Program::Err();
        EXPECT_NE(Program::Err().find("  " + boards[0]->Link() + "\n"), std::string::npos);
        EXPECT_NE(Program::Err().find("nothing done"), std::string::npos) << Program::Err();
        EXPECT_EQ(Program::Out(), "");
    }
    {
        Program confirmed(args, "y\n");
        EXPECT_EQ(confirmed.Wait(), 0) << Program::Err() << Program::Out();
        EXPECT_NE(RowOf(Program::Out(), boards[1]->Link()).find(" OK "), std::string::npos)
            << Program::Out();
    }
    std::vector<std::string> yes = args;
    yes.insert(yes.begin(), "--yes");
    Program unasked(yes);
    EXPECT_EQ(unasked.Wait(), 0) << Program::Err() << Program::Out();
    EXPECT_EQ(Program::Err().find("Go on?"), std::string::npos) << Program::Err();
    for (auto& b : boards) EXPECT_EQ(b->Memory("sram", 0, image.size()), image);
}

}  // namespace
