// Every way a loader engine operation can end, as the result it gives: how it ended, the phase,
// the address and the board's answer where it stopped, the differing word, the text. A
// scripted agent answers each frame the engine writes with the next answer of the case's
// script (nothing left: silence).
#include <gtest/gtest.h>

#include <deque>
#include <ostream>

#include "hostloader/engine/LoaderEngine.h"
#include "platform/testing/FakeSerial.h"
#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/TempFolder.h"

using namespace romlift;
using namespace testsupport;
using Bytes = std::vector<uint8_t>;

namespace {

enum class Op { Connect, Erase, Load, Verify, Read, Regions };

// An answer as the agent frames it (with its CRC on a checked line).
Bytes Answer(bool checked, uint8_t status, std::vector<uint32_t> items = {})
{
    uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
    const size_t n =
        loader::buildFramedAnswer(out, checked, status, static_cast<uint32_t>(items.size()), 4, 0,
                                  items.empty() ? nullptr : items.data());
    return Bytes(out, out + n);
}
Bytes Plain(uint8_t status, std::vector<uint32_t> items = {})
{
    return Answer(false, status, std::move(items));
}
Bytes Checked(uint8_t status, std::vector<uint32_t> items = {})
{
    return Answer(true, status, std::move(items));
}
const Bytes SILENT = {};
const Bytes NACK = {0xA1};

struct EndingCase {
    const char* name;
    Op op;
    bool checked;               // the agent takes checked frames (the connect asks for them)
    std::vector<Bytes> script;  // the answer to each frame after the connect, in order
    int stopAfterProgress;      // a stop is asked for at this progress report (0: never)
    Ending ending;
    LoaderPhase phase;
    char answer;
    uint32_t address;
    const char* text;
    bool record;  // the result names the differing word 0x00001084: 0x87868584 / 0xFFFFFFFF
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// Stops the engine at the n-th progress report.
class StopAt : public LoaderEvents {
public:
    void OnStatus(const std::string&) override {}
    void OnProgress(LoaderPhase, uint32_t, const std::string&) override
    {
        if (++reports == stopAt && engine) engine->RequestStop();
    }
    void OnAlert(const std::string&, const std::string&) override {}
    int reports = 0;
    int stopAt = 0;
    LoaderEngine* engine = nullptr;
};

class OperationEndings : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override
    {
        serials.AddDevice("Com1");
        serials.Device("Com1").onWrite = [this](platform::FakeSerial::Line& line,
                                                const Bytes& frame) {
            if (answers.empty()) return;
            Bytes answer = answers.front();
            answers.pop_front();
            // A checked 'W' echoes the block frame it answers: its option and address.
            if (answer == Checked('W') && frame.size() > 6 && frame[0] == 'W') {
                uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
                answer.assign(out, out + loader::buildWriteEcho(out, frame[1],
                                                                loader::getBigEndian32(&frame[2])));
            }
            if (!answer.empty()) line.readResults.push_back(answer);
        };
        engine.m_serial.m_strPortName = "Com1";
    }

    WorkingFolder dir;
    platform::FakeSerial serials;
    StopAt events;
    LoaderEngine engine{serials, events};
    std::deque<Bytes> answers;

    // Runs the case after a connect that agreed a window of `depth` frames (1: none).
    void Check(const EndingCase& c, uint32_t depth);
};

constexpr uint32_t BASE = 0x1000;  // the load, verify and read range: 300 bytes from here

OperationResult RunOperation(LoaderEngine& engine, Op op)
{
    static const Bytes image = CountingImage(300);
    CImageFile file;
    file.AttachBytes(image.data(), image.size());
    switch (op) {
    case Op::Connect: return engine.Connect();
    case Op::Erase: return engine.EraseFlash(0x10000, 0x20000, true);
    case Op::Load: return engine.LoadImage(file, BASE, 300, true);
    case Op::Verify: return engine.VerifyImage(file, BASE, BASE + 300, true);
    case Op::Read:
        return engine.ReadMemory(
            BASE, 8, true, [](void*, const uint8_t*, size_t) {}, nullptr);
    case Op::Regions: {
        std::vector<ImageRegion> regions(2);
        regions[0].address = 0x10000000;
        regions[0].bytes = CountingImage(8);
        regions[1].address = 0x11000000;  // past the end of SRAM
        regions[1].bytes = CountingImage(8);
        return engine.LoadRegions(regions, false);
    }
    }
    return {};
}

// The answers of a connect: plain frames, or checked ones with the agent's receive depth (1:
// every frame has its answer before the next goes out).
std::deque<Bytes> ConnectScript(bool checked, uint32_t depth)
{
    std::deque<Bytes> script = {Plain('H')};
    if (!checked) return script;
    script.push_back(Checked(loader::ST_CHECKED_MODE));
    script.push_back(depth > 1 ? Checked(loader::ST_RECEIVE_DEPTH, {depth})
                               : Checked(loader::ST_REFUSED));
    return script;
}

void OperationEndings::Check(const EndingCase& c, uint32_t depth)
{
    engine.m_linePlan.checked = c.checked;
    if (c.op != Op::Connect) {
        answers = ConnectScript(c.checked, depth);
        const OperationResult connect = engine.Connect();
        ASSERT_TRUE(connect.Ok()) << connect.text;
        ASSERT_EQ(connect.line.windowFrames, depth);
    }
    answers.insert(answers.end(), c.script.begin(), c.script.end());
    events.engine = &engine;
    events.reports = 0;
    events.stopAt = c.stopAfterProgress;
    const size_t writesBefore = serials.Device("Com1").writes.size();

    const OperationResult r = RunOperation(engine, c.op);
    EXPECT_EQ(EndingName(r.ending), std::string(EndingName(c.ending)));
    EXPECT_EQ(r.Ok(), c.ending == Ending::Done);
    EXPECT_EQ(r.phase, c.phase);
    EXPECT_EQ(r.answer, c.answer);
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.text, c.text);
    ASSERT_EQ(r.record.has_value(), c.record);
    if (c.record) {
        EXPECT_EQ(r.record->address, 0x00001084u);
        EXPECT_EQ(r.record->expected, 0x87868584u);
        EXPECT_EQ(r.record->found, 0xFFFFFFFFu);
    }
    // A refused operation sends nothing.
    if (c.ending == Ending::Refused) {
        EXPECT_EQ(serials.Device("Com1").writes.size(), writesBefore);
    }
}

TEST_P(OperationEndings, GiveTheirResult) { Check(GetParam(), 1); }

// A load on a window: the sector checksums of the image's range (differing) and of the rest of
// its sector (erased, so nothing is read back), the erase frame of the sector, then all three
// blocks go out before the first answer (the sector's other blocks stay erased and are not
// sent), and the checksum of the image's range behind them; an answer that ends the load has
// the line put back in step by a handshake behind them.
class WindowEndings : public OperationEndings {};

TEST_P(WindowEndings, GiveTheirResult) { Check(GetParam(), 8); }

const Bytes CHECKED_BAD_WORD = Checked('x', {0x00001084, 0x87868584, 0xFFFFFFFF, 0});

uint32_t ErasedCrc(size_t bytes)
{
    const Bytes erased(bytes, 0xFF);
    return loader::crc32(erased.data(), erased.size());
}
// The answers to 'S' before the load's erase: the image's range differs, the sector's bytes
// before and after it are erased.
std::vector<Bytes> SectorAnswers(std::vector<Bytes> then)
{
    std::vector<Bytes> script = {
        Checked(loader::ST_SECTOR_CHECKSUMS, {0}),
        Checked(loader::ST_SECTOR_CHECKSUMS, {ErasedCrc(BASE)}),
        Checked(loader::ST_SECTOR_CHECKSUMS, {ErasedCrc(0x10000 - BASE - 300)})};
    script.insert(script.end(), then.begin(), then.end());
    return script;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowEndings,
    ::testing::Values(
        EndingCase{"LoadDone", Op::Load, true,
                   SectorAnswers({Checked('E'), Checked('W'), Checked('W'), Checked('W'),
                                  Checked(loader::ST_SECTOR_CHECKSUMS, {0x3ABCFCEE}),
                                  Checked(loader::ST_CHECKSUM, {0x3ABCFCEE})}),
                   0, Ending::Done, LoaderPhase::Load, loader::ST_CHECKSUM, BASE + 300,
                   "Write Verify Passed", false},
        // The erase ahead of the blocks fails: the load ended in its erase.
        EndingCase{
            "LoadEraseFailed", Op::Load, true,
            SectorAnswers({Checked('F'), Checked('W'), Checked('W'), Checked('W'), Checked('H')}),
            0, Ending::BoardFailed, LoaderPhase::Erase, 'F',
            0,  // the erase of the image's sector
            "Erase Incomplete...Failed !", false},
        EndingCase{"LoadBlockDidNotVerify", Op::Load, true,
                   SectorAnswers({Checked('E'), Checked('W'), CHECKED_BAD_WORD, Checked('W'),
                                  Checked('H')}),
                   0, Ending::BoardFailed, LoaderPhase::Load, 'x', BASE + 0x80,
                   "Write Verify Failed ! at 0x00001084: expected 0x87868584, found 0xFFFFFFFF",
                   true},
        // Nothing behind the first block's answer: no handshake is sent after a silent board.
        EndingCase{"LoadBoardFellSilent", Op::Load, true,
                   SectorAnswers({Checked('E'), Checked('W')}), 0, Ending::NoAnswer,
                   LoaderPhase::Load, 0, BASE + 0x80, "Target Not Responding !", false}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

const Bytes ERASED = Plain('E');
const Bytes W = Plain('W');
const Bytes BAD_WORD = Plain('x', {0x00001084, 0x87868584, 0xFFFFFFFF, 0});
const Bytes BAD_READ_WORD = Plain('v', {0x00001084, 0x87868584, 0xFFFFFFFF, 0});
// 8 bytes read back with a wrong checksum.
Bytes BadReadSum()
{
    Bytes a = Plain('r', {0x03020100, 0x07060504});
    a.back() ^= 0xFF;
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OperationEndings,
    ::testing::Values(
        // Connect: the handshake.
        EndingCase{"ConnectDone",
                   Op::Connect,
                   false,
                   {Plain('H')},
                   0,
                   Ending::Done,
                   LoaderPhase::Connect,
                   'H',
                   0,
                   "Connection to Target Successful !",
                   false},
        EndingCase{"ConnectSilent",
                   Op::Connect,
                   false,
                   {SILENT},
                   0,
                   Ending::NoAnswer,
                   LoaderPhase::Connect,
                   0,
                   0,
                   "Target Not Responding !",
                   false},
        EndingCase{"ConnectNack",
                   Op::Connect,
                   false,
                   {NACK},
                   0,
                   Ending::BadAnswer,
                   LoaderPhase::Connect,
                   0,
                   0,
                   "Response NACK",
                   false},
        EndingCase{"ConnectUnknownByte",
                   Op::Connect,
                   false,
                   {{0x0A}},
                   0,
                   Ending::BadAnswer,
                   LoaderPhase::Connect,
                   0,
                   0,
                   "Response unknown",
                   false},
        EndingCase{"ConnectAnsweredW",
                   Op::Connect,
                   false,
                   {W},
                   0,
                   Ending::UnexpectedAnswer,
                   LoaderPhase::Connect,
                   'W',
                   0,
                   "Connection to Target Failed - Unexpected Response!",
                   false},
        // Erase Flash of 0x10000..0x20000.
        EndingCase{"EraseDone",
                   Op::Erase,
                   false,
                   {ERASED},
                   0,
                   Ending::Done,
                   LoaderPhase::Erase,
                   'E',
                   0x20000,
                   "Erase Complete and Successful",
                   false},
        EndingCase{"EraseFailed",
                   Op::Erase,
                   false,
                   {Plain('F')},
                   0,
                   Ending::BoardFailed,
                   LoaderPhase::Erase,
                   'F',
                   0x10000,
                   "Erase Incomplete...Failed !",
                   false},
        EndingCase{"EraseRecordCutShort",
                   Op::Erase,
                   false,
                   {{0x05, 'e', 0x2A, 0}},
                   0,
                   Ending::BadAnswer,
                   LoaderPhase::Erase,
                   'e',
                   0x10000,
                   "Target Error !",
                   false},
        EndingCase{"EraseStopped",
                   Op::Erase,
                   false,
                   {Plain('e', {0x10000, 0x20000, 0x14000, 0})},
                   2,
                   Ending::Stopped,
                   LoaderPhase::Erase,
                   'e',
                   0x14000,
                   "Erase Stopped at 0x00014000: Flash Incomplete",
                   false},
        // Load of 300 bytes at 0x1000: erase, then three blocks.
        EndingCase{"LoadDone",
                   Op::Load,
                   false,
                   {ERASED, W, W, W},
                   0,
                   Ending::Done,
                   LoaderPhase::Load,
                   'W',
                   BASE + 300,
                   "Write Verify Passed",
                   false},
        EndingCase{"LoadEraseFailed",
                   Op::Load,
                   false,
                   {Plain('F')},
                   0,
                   Ending::BoardFailed,
                   LoaderPhase::Erase,
                   'F',
                   BASE,
                   "Erase Incomplete...Failed !",
                   false},
        EndingCase{"LoadBlockDidNotVerify",
                   Op::Load,
                   false,
                   {ERASED, W, BAD_WORD},
                   0,
                   Ending::BoardFailed,
                   LoaderPhase::Load,
                   'x',
                   BASE + 0x80,
                   "Write Verify Failed ! at 0x00001084: expected 0x87868584, found 0xFFFFFFFF",
                   true},
        EndingCase{"LoadBlockAnsweredF",
                   Op::Load,
                   false,
                   {ERASED, W, Plain('F')},
                   0,
                   Ending::UnexpectedAnswer,
                   LoaderPhase::Load,
                   'F',
                   BASE + 0x80,
                   "Load Failed ! block at 0x00001080 answered 'F' (0x46) instead of 'W'",
                   false},
        EndingCase{"LoadBoardFellSilent",
                   Op::Load,
                   false,
                   {ERASED, W, W, SILENT},
                   0,
                   Ending::NoAnswer,
                   LoaderPhase::Load,
                   0,
                   BASE + 0x100,
                   "Target Not Responding !",
                   false},
        EndingCase{"LoadStopped",
                   Op::Load,
                   false,
                   {ERASED, W, W, W},
                   3,
                   Ending::Stopped,
                   LoaderPhase::Load,
                   'W',
                   BASE + 0x80,
                   "Load Stopped at 0x00001080: Memory Incomplete",
                   false},
        // On a checked line the load ends with the board's CRC-32 of the range.
        EndingCase{"LoadChecksumDiffers", Op::Load, true,
                   SectorAnswers({Checked('E'), Checked('W'), Checked('W'), Checked('W'),
                                  Checked(loader::ST_CHECKSUM, {0xDEADBEEF})}),
                   0, Ending::BoardFailed, LoaderPhase::Load, loader::ST_CHECKSUM, BASE + 300,
                   "Region Checksum Failed ! 0x00001000..0x0000112C: board 0xDEADBEEF, image "
                   "0x3ABCFCEE",
                   false},
        EndingCase{"LoadChecksumRefused", Op::Load, true,
                   SectorAnswers({Checked('E'), Checked('W'), Checked('W'), Checked('W'),
                                  Checked(loader::ST_REFUSED)}),
                   0, Ending::BoardFailed, LoaderPhase::Load, loader::ST_REFUSED, BASE + 300,
                   "Region Checksum Refused: range outside the memory", false},
        // Verify of the same 300 bytes: 'R' frames of 128, 128, 32, 8 and 4 bytes.
        EndingCase{"VerifyDone",
                   Op::Verify,
                   false,
                   {Plain('R'), Plain('R'), Plain('R'), Plain('R'), Plain('R')},
                   0,
                   Ending::Done,
                   LoaderPhase::Verify,
                   'R',
                   BASE + 300,
                   "Read Verify Passed",
                   false},
        EndingCase{"VerifyDiffers",
                   Op::Verify,
                   false,
                   {Plain('R'), BAD_READ_WORD},
                   0,
                   Ending::BoardFailed,
                   LoaderPhase::Verify,
                   'v',
                   0x1084,
                   "Read Verify Failed ! at 0x00001084: expected 0x87868584, found 0xFFFFFFFF",
                   true},
        EndingCase{"VerifyAnsweredE",
                   Op::Verify,
                   false,
                   {ERASED},
                   0,
                   Ending::UnexpectedAnswer,
                   LoaderPhase::Verify,
                   'E',
                   BASE,
                   "Verify Failed ! frame for 0x00001000 answered 'E' (0x45) instead of 'R'",
                   false},
        // Read of 8 bytes.
        EndingCase{"ReadDone",
                   Op::Read,
                   false,
                   {Plain('r', {0x03020100, 0x07060504})},
                   0,
                   Ending::Done,
                   LoaderPhase::Read,
                   'r',
                   BASE + 8,
                   "Read Back Complete",
                   false},
        EndingCase{"ReadDataDamaged",
                   Op::Read,
                   false,
                   {BadReadSum()},
                   0,
                   Ending::BadAnswer,
                   LoaderPhase::Read,
                   'r',
                   BASE,
                   "Read Data Checksum Error !",
                   false},
        EndingCase{"ReadAnsweredW",
                   Op::Read,
                   false,
                   {W},
                   0,
                   Ending::UnexpectedAnswer,
                   LoaderPhase::Read,
                   'W',
                   BASE,
                   "Read Failed - Unexpected Response!",
                   false},
        // Regions that do not all lie in SRAM: nothing is sent.
        EndingCase{"RegionsOutsideTheMemory",
                   Op::Regions,
                   false,
                   {},
                   0,
                   Ending::Refused,
                   LoaderPhase::Erase,
                   0,
                   0x11000000,
                   "Image Lies Outside SRAM (10000000..10FFFFFF): Nothing Loaded.",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The ways that need more than a script: a port that will not open, an image shorter than
// the range it was said to fill, and a load's retries counted in its result.
class OperationEndingsBeyondTheScript : public OperationEndings {};

TEST_F(OperationEndingsBeyondTheScript, PortFileAndRetries)
{
    engine.m_linePlan.checked = false;
    engine.m_serial.m_strPortName = "Com9";
    OperationResult r = engine.Connect();
    EXPECT_EQ(r.ending, Ending::PortFailed);
    EXPECT_EQ(r.text, "Connection to Target Failed !");

    engine.m_serial.m_strPortName = "Com1";
    answers = {Plain('H')};
    ASSERT_TRUE(engine.Connect().Ok());
    const Bytes image = CountingImage(200);
    CImageFile file;
    file.AttachBytes(image.data(), image.size());
    answers = {ERASED, W};
    r = engine.LoadImage(file, BASE, 300, true);
    EXPECT_EQ(r.ending, Ending::FileFailed);
    EXPECT_EQ(r.address, BASE + 0x80);
    EXPECT_EQ(r.text, "File Read Failed: ");

    engine.m_nWriteRetries = 2;
    file.AttachBytes(image.data(), image.size());
    answers = {ERASED, W, BAD_WORD, W};  // the second block goes again
    r = engine.LoadImage(file, BASE, 200, true);
    EXPECT_TRUE(r.Ok()) << r.text;
    EXPECT_EQ(r.retries, 1);
    EXPECT_FALSE(r.record.has_value());
}

}  // namespace
