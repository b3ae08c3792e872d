// Loads through a faulty line: boardsim runs the real agent with --line-faults (dropped,
// corrupted and duplicated bytes, seeded), Romlift's "Load Memory" runs many times, and every
// load must either end as a success with the board's memory equal to the image byte for byte,
// or end with a failure status. A success with wrong memory is a silent corruption; a byte
// changed outside every load's range is memory a load changed elsewhere.
//
// The receive time-outs are cut to a tenth (a lost answer costs 0.2 s instead of 2 s); the
// read counting is the loader's own. The figures are printed at the end. The soak's mixes
// (faults to the board, from it, both ways, images holding loader frames, frames left
// half-sent before a connect) run a sample here;
// FAULTS_SOAK_LOADS and FAULTS_SOAK_SEED make the longer runs of fuzz/soak.sh. Every mix also
// counts the connects that ended on a plain line: with the agent's extensions, none may.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <thread>

#include "fuzz/tests/HalfSentFrame.h"
#include "platform/PosixSerial.h"
#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/QuickTimeouts.h"
#include "protocol/LoaderExtensions.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"

using namespace testsupport;
using namespace romlift;

namespace {

struct Load {
    bool flash;
    uint32_t base;
    Bytes image;
    bool success;
};

struct Figures {
    int loads = 0, successes = 0, silentCorruptions = 0;
    int downgraded = 0;                   // connects that ended on a plain line
    int blocksChangedOutside = 0;         // 128-byte blocks outside every load's range
    std::map<std::string, int> failures;  // by status text
};

constexpr uint32_t SRAM_BASE = 0x10000000u;
constexpr uint32_t MEMORY_BYTES = 0x01000000u;
constexpr uint32_t BLOCK = 128;
// Each run of boardsim gives every load a 64 KiB slot of its own, alternately in SRAM and
// flash, up to this many loads.
constexpr int LOADS_PER_BOARD = 500;

// Blocks outside every load's range (rounded up to whole blocks) that differ from what the
// board started with: flash erased (FF), SRAM zero.
int BlocksChangedOutside(const Bytes& memory, uint8_t initial, const std::vector<bool>& inSomeLoad)
{
    int changed = 0;
    for (uint32_t block = 0; block < MEMORY_BYTES / BLOCK; ++block) {
        if (inSomeLoad[block]) continue;
        for (uint32_t i = block * BLOCK; i < (block + 1) * BLOCK; ++i)
            if (i >= memory.size() || memory[i] != initial) {
                ++changed;
                break;
            }
    }
    return changed;
}

// One boardsim run: `count` loads with these faults, alternately into SRAM and flash, each
// at its own address; then the board's memories are compared with every image and, outside
// the loads' ranges, with the memory the board started with. With reconnectEveryLoad the
// operator disconnects and connects before every load, not only after a failed one.
// Image lengths: 1 KiB to 4 KiB, or (short) 1 to 512 bytes, so that loads get through
// faults as frequent as one byte in 200.
size_t LongImage(int i) { return 1024 + 512 * static_cast<size_t>(i % 7); }
size_t ShortImage(int i) { return 1 + static_cast<size_t>(i * 97 % 512); }
// 4 KiB to 12 KiB: at 460800 whole 4 KiB compressed blocks, stored (the pattern does not
// shrink) or LZ4 (the packed ones), and 512-byte to 2 KiB ones after a fault.
size_t LargeImage(int i) { return 4096 + static_cast<size_t>(i * 389 % 8192); }

// Two images in four (one into SRAM, one into flash; not in the mix with frames in its data)
// are 512 bytes longer and made of repeated runs, so that they go as compressed blocks ('Z')
// and a few plain ones: short on the line, they get through as often as the others.
bool PackedImage(int i, bool framesInData) { return !framesInData && i % 4 >= 2; }
Bytes Repetitive(Bytes image)
{
    for (size_t k = 24; k < image.size(); ++k)
        if (k % 100 != 0) image[k] = image[k % 24];
    return image;
}

// The flash slot of load i (flash loads are the odd ones), as the loop below places them.
uint32_t FlashSlot(int i) { return 0x00010000u * static_cast<uint32_t>(i / 2 + 1); }

// Image i holding loader frames in its data, as its blocks carry them on the line: in every
// block, a checked handshake and a checked erase of the sector of the latest flash load before
// it (which must keep its data), and a plain handshake and a switch back to plain frames.
Bytes ImageWithFrames(int i, size_t length)
{
    Bytes payload = Pattern(length, static_cast<uint32_t>(i));
    const int earlier = i % 2 == 1 ? i - 2 : i - 1;
    const uint32_t target = earlier >= 1 ? FlashSlot(earlier) : 0x00F00000u;
    uint8_t frame[loader::MAX_CHECKED_FRAME_BYTES];
    size_t n = loader::buildCheckedHandshake(frame);
    n += loader::buildCheckedEraseRange(frame + n, true, target, target + 0x10000);
    n += loader::buildHandshake(frame + n);
    n += loader::buildCheckedModeRequest(frame + n, false);
    for (size_t at = 8; at + n <= (length & ~size_t(3)); at += BLOCK)
        std::copy(frame, frame + n, payload.begin() + static_cast<std::ptrdiff_t>(at));
    Bytes image(length);
    loader::reorderWords(payload.data(), image.data(), length & ~size_t(3));
    std::copy(payload.end() - static_cast<std::ptrdiff_t>(length % 4), payload.end(),
              image.end() - static_cast<std::ptrdiff_t>(length % 4));
    return image;
}

// With halfFrames, before every connect a host that went away has left part of a frame on the
// line (HalfSentFrame.h), cut at a place of its own for each load: the connect must not
// complete it.
void Soak(const std::string& faults, int count, Figures& figures, bool reconnectEveryLoad = false,
          size_t (*imageLength)(int) = LongImage, bool framesInData = false,
          bool halfFrames = false, uint32_t baud = 57600)
{
    ASSERT_LE(count, LOADS_PER_BOARD);
    TempFolder dir;
    BoardsimProcess board{dir,
                          {"--flash", dir.File("flash.bin"), "--sram-dump", dir.File("sram.bin"),
                           "--line-faults", faults}};
    ASSERT_TRUE(board.linked()) << board.errors();
    WorkingFolder work;
    platform::QuickTimeouts serials{10, CSerialComm::SETTINGS_PATH};  // a tenth of each time-out
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    dlg.m_serial.m_strPortName = board.link();
    // Compressed blocks too (sector checksums and blank skip are on by default), so that
    // every kind of frame a load sends meets the faults.
    dlg.m_engine.m_linePlan.compress = true;
    dlg.m_engine.m_linePlan.baud = baud;

    std::vector<Load> loads;
    for (int i = 0; i < count; ++i) {
        if (reconnectEveryLoad) dlg.OnDisconnect();
        if (halfFrames) {
            // At least four bytes, so that the line's drops cannot take them all, and at least
            // three short of the end, so that a duplicated byte cannot complete the frame.
            const size_t sent = 4 + static_cast<size_t>(i * 37) % (loader::MAX_FRAME_BYTES - 7);
            dlg.OnDisconnect();
            // Its refusal is waited for, not required: an agent still busy with an erase a
            // damaged frame started may answer that instead.
            (void)LeaveHalfSentFrame(board.link(), sent);
        }
        // A failed load may leave the agent refusing all but a handshake, and the answers to
        // the rest of a frame it lost step with still coming: the operator waits a moment,
        // disconnects and connects (the open discards what has arrived) until the handshake
        // comes through.
        // A damaged frame can also start a long erase that keeps the agent busy for half a
        // minute: the operator keeps trying for about a minute and a half.
        for (int attempt = 0; attempt < 200 && !dlg.m_bConnected; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            dlg.OnDisconnect();
            dlg.OnConnect();
        }
        ASSERT_TRUE(dlg.m_bConnected)
            << "no handshake through the faulty line: " << dlg.m_strStatusText
            << "; boardsim said: " << board.errors();
        if (dlg.Line().downgraded) ++figures.downgraded;

        const bool packed = PackedImage(i, framesInData);
        const size_t length = imageLength(i) + (packed ? 512 : 0);
        Load load{i % 2 == 1, 0,
                  framesInData ? ImageWithFrames(i, length)
                  : packed     ? Repetitive(Pattern(length, static_cast<uint32_t>(i)))
                               : Pattern(length, static_cast<uint32_t>(i)),
                  false};
        const uint32_t slot = FlashSlot(i);
        load.base = load.flash ? slot : SRAM_BASE + slot;
        dlg.m_strFilePath = work.WriteFile("image.bin", load.image);
        dlg.m_bFlash = load.flash ? 1 : 0;
        char base[16];
        std::snprintf(base, sizeof base, "%X", load.base);
        dlg.Model().SetText(IDC_BASE_ADDR, base);
        dlg.OnLoadMemory();

        load.success = dlg.LastResult().Ok() && dlg.m_progress.GetPos() == 100 &&
                       dlg.m_strStatusText == "Write Verify Passed";
        ++figures.loads;
        if (load.success)
            ++figures.successes;
        else
            ++figures.failures[dlg.m_strStatusText.substr(0, dlg.m_strStatusText.find(" at 0x"))];
        // The controls are unlocked whatever the outcome.
        EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
        if (!load.success) dlg.OnDisconnect();  // and connect afresh for the next load
        loads.push_back(std::move(load));
    }
    dlg.OnDisconnect();
    ASSERT_EQ(board.stop(SIGTERM), 0) << board.errors();

    const Bytes flash = ReadBytes(dir.File("flash.bin"), 0, MEMORY_BYTES);
    const Bytes sram = ReadBytes(dir.File("sram.bin"), 0, MEMORY_BYTES);
    std::vector<bool> inFlashLoad(MEMORY_BYTES / BLOCK), inSramLoad(MEMORY_BYTES / BLOCK);
    for (size_t i = 0; i < loads.size(); ++i) {
        const Load& l = loads[i];
        const uint32_t offset = l.flash ? l.base : l.base - SRAM_BASE;
        std::vector<bool>& in = l.flash ? inFlashLoad : inSramLoad;
        for (uint32_t b = offset / BLOCK; b < (offset + l.image.size() + BLOCK - 1) / BLOCK; ++b)
            in[b] = true;
        if (!l.success) continue;
        const Bytes& memory = l.flash ? flash : sram;
        const bool equal = memory.size() >= offset + l.image.size() &&
                           std::equal(l.image.begin(), l.image.end(), memory.begin() + offset);
        if (!equal) ++figures.silentCorruptions;
        EXPECT_TRUE(equal) << "load " << i << " reported success, memory differs (" << faults
                           << ")";
    }
    const int outside = BlocksChangedOutside(flash, 0xFF, inFlashLoad) +
                        BlocksChangedOutside(sram, 0x00, inSramLoad);
    figures.blocksChangedOutside += outside;
    EXPECT_EQ(outside, 0) << "blocks changed outside every load's range (" << faults << ")";
}

void Print(const char* what, const Figures& figures, double seconds)
{
    std::printf("%s: %d loads in %.1f s, %d succeeded with memory equal to the image, "
                "%d silent corruptions, %d blocks changed outside the loads, %d connects "
                "downgraded to a plain line\n",
                what, figures.loads, seconds, figures.successes, figures.silentCorruptions,
                figures.blocksChangedOutside, figures.downgraded);
    for (const auto& [status, n] : figures.failures)
        std::printf("  failed: %3d  \"%s\"\n", n, status.c_str());
}

TEST(LineFaults, EveryLoadEndsCorrectOrWithAFailureStatus)
{
    const char* runs[] = {
        "drop=0.0002,corrupt=0.0002,dup=0.0002,seed=1,dir=both",
        "drop=0.0005,seed=2,dir=rx",
        "corrupt=0.0005,seed=3,dir=rx",
        "dup=0.0005,seed=4,dir=rx",
        "drop=0.001,corrupt=0.001,dup=0.001,seed=5,dir=tx",
        "drop=0.0003,corrupt=0.0003,dup=0.0003,seed=6,dir=both",
        "corrupt=0.002,seed=7,dir=tx",
        "drop=0.0001,corrupt=0.0004,dup=0.0001,seed=8,dir=both",
    };
    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    for (const char* faults : runs) {
        Soak(faults, 25, figures);
        if (::testing::Test::HasFatalFailure()) break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Print("line faults", figures, seconds);
    EXPECT_EQ(figures.silentCorruptions, 0);
    // The faults are rare enough that loads get through, and frequent enough to hit some.
    EXPECT_GT(figures.successes, 0);
    EXPECT_LT(figures.successes, figures.loads);
}

// The soak's mixes: faults on the way to the board (what can turn one frame into another or
// move a block), on the way back (damaged answers), both ways, and images that hold loader
// frames in their data. Short images (1 to 512 bytes), so that loads get through.
struct SoakMix {
    const char* name;
    const char* faults;     // without seed and direction
    const char* direction;  // rx: to the board, tx: from it, both
    bool reconnectEveryLoad;
    bool framesInData = false;
    bool halfFrames = false;
    // The line's speed, and 4 KiB to 12 KiB images (the largest compressed frames) instead.
    uint32_t baud = 57600;
    bool largeImages = false;
};

const SoakMix SOAK_MIXES[] = {
    {"dup", "dup=0.005", "rx", false},
    {"corrupt", "corrupt=0.005", "rx", false},
    {"corrupt_dup", "corrupt=0.001,dup=0.001", "rx", false},
    {"reconnects", "drop=0.001,corrupt=0.001,dup=0.001", "rx", true},
    {"board_to_host", "drop=0.001,corrupt=0.005,dup=0.001", "tx", false},
    {"both_ways", "drop=0.001,corrupt=0.003,dup=0.001", "both", false},
    {"frames_in_data", "drop=0.001,corrupt=0.003,dup=0.001", "rx", false, true},
    {"half_frames", "drop=0.001,corrupt=0.001,dup=0.001", "rx", true, false, true},
    {"large_frames", "drop=0.0001,corrupt=0.0003,dup=0.0001", "both", false, false, false, 460800,
     true},
};

// Test names show the mix, not the bytes of the struct.
void PrintTo(const SoakMix& mix, std::ostream* out)
{
    *out << mix.faults << ",dir=" << mix.direction << (mix.framesInData ? " (frames in data)" : "")
         << (mix.halfFrames ? " (half-sent frames)" : "")
         << (mix.largeImages ? " (4 KiB frames at 460800)" : "");
}

int EnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

class Mixed : public ::testing::TestWithParam<SoakMix> {};

// The sample runs 20 loads per mix; fuzz/soak.sh sets FAULTS_SOAK_LOADS (split into runs of
// boardsim of up to 500 loads, each with its own seed from FAULTS_SOAK_SEED on) and reads
// the "soak" line.
TEST_P(Mixed, EveryLoadEndsCorrectOrWithAFailureStatus)
{
    const SoakMix& mix = GetParam();
    const int total = EnvInt("FAULTS_SOAK_LOADS", 20);
    int seed = EnvInt("FAULTS_SOAK_SEED", 11);
    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < total && !::testing::Test::HasFatalFailure();
         done += LOADS_PER_BOARD, ++seed) {
        const std::string faults =
            std::string(mix.faults) + ",seed=" + std::to_string(seed) + ",dir=" + mix.direction;
        Soak(faults, std::min(LOADS_PER_BOARD, total - done), figures, mix.reconnectEveryLoad,
             mix.largeImages ? LargeImage : ShortImage, mix.framesInData, mix.halfFrames, mix.baud);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Print(mix.name, figures, seconds);
    std::printf("soak mix=%s loads=%d successes=%d honest_failures=%d silent_corruptions=%d "
                "blocks_changed_outside=%d downgraded=%d seconds=%.1f\n",
                mix.name, figures.loads, figures.successes, figures.loads - figures.successes,
                figures.silentCorruptions, figures.blocksChangedOutside, figures.downgraded,
                seconds);
    EXPECT_EQ(figures.silentCorruptions, 0);
    EXPECT_EQ(figures.blocksChangedOutside, 0);
    // The agent has the extensions: no connect may end on a plain line.
    EXPECT_EQ(figures.downgraded, 0);
    EXPECT_GT(figures.successes, 0);
}

INSTANTIATE_TEST_SUITE_P(LineFaults, Mixed, ::testing::ValuesIn(SOAK_MIXES),
                         [](const ::testing::TestParamInfo<SoakMix>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
