// Loads through a faulty line: boardsim runs the real agent with --line-faults (dropped,
// corrupted and duplicated bytes, seeded), Romlift's "Load Memory" runs many times, and every
// load must either end as a success with the board's memory equal to the image byte for byte,
// or end with a failure status. A success with wrong memory is a silent corruption.
//
// The receive time-outs are cut to a tenth (a lost answer costs 0.2 s instead of 2 s); the
// read counting is the loader's own. The figures are printed at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "BoardsimProcess.h"
#include "LoaderFixture.h"
#include "PosixSerial.h"
#include "QuickTimeouts.h"

using namespace e2e;
using namespace romlift;

namespace {


Bytes Image(size_t length, uint32_t seed)
{
    Bytes out(length);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

struct Load {
    bool flash;
    uint32_t base;
    Bytes image;
    bool success;
};

struct Figures {
    int loads = 0, successes = 0, silentCorruptions = 0;
    std::map<std::string, int> failures;  // by status text
};

// One boardsim run: `count` loads with these faults, alternately into SRAM and flash, each
// at its own address; then the board's memories are compared with every image.
void Soak(const std::string& faults, int count, Figures& figures)
{
    TempDir dir;
    BoardsimProcess board{dir, {"--flash", dir.file("flash.bin"), "--sram-dump", dir.file("sram.bin"),
                                "--line-faults", faults}};
    ASSERT_TRUE(board.linked()) << board.errors();
    ScratchDir work;
    platform::QuickTimeouts serials{10, CSerialComm::SETTINGS_PATH};  // a tenth of each time-out
    platform::FakeDialogHost host;
    NullShell shell;
    CRomliftDlg dlg{host, serials, shell};
    dlg.m_serial.m_strPortName = board.link();

    std::vector<Load> loads;
    for (int i = 0; i < count; ++i) {
        // A failed load may leave the agent refusing all but a handshake, and the answers to
        // the rest of a frame it lost step with still coming: the operator waits a moment,
        // disconnects and connects (the open discards what has arrived) until the handshake
        // comes through.
        for (int attempt = 0; attempt < 20 && !dlg.m_bConnected; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            dlg.OnDisconnect();
            dlg.OnConnect();
        }
        ASSERT_TRUE(dlg.m_bConnected) << "no handshake through the faulty line: " << dlg.m_strStatusText;

        Load load{i % 2 == 1, 0, Image(1024 + 512 * (i % 7), static_cast<uint32_t>(i)), false};
        load.base = load.flash ? 0x00010000u * static_cast<uint32_t>(i + 1)
                               : 0x10000000u + 0x00010000u * static_cast<uint32_t>(i + 1);
        dlg.m_strFilePath = work.WriteFile("image.bin", load.image);
        dlg.m_bFlash = load.flash ? 1 : 0;
        char base[16];
        std::snprintf(base, sizeof base, "%X", load.base);
        dlg.Model().SetText(IDC_BASE_ADDR, base);
        dlg.OnLoadMemory();

        load.success = dlg.m_engine.m_chStatus == 'W' && dlg.m_progress.GetPos() == 100 &&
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

    for (size_t i = 0; i < loads.size(); ++i) {
        const Load& l = loads[i];
        if (!l.success) continue;
        const std::string file = dir.file(l.flash ? "flash.bin" : "sram.bin");
        const uint32_t offset = l.flash ? l.base : l.base - 0x10000000u;
        const bool equal = readBytes(file, offset, l.image.size()) == l.image;
        if (!equal) ++figures.silentCorruptions;
        EXPECT_TRUE(equal) << "load " << i << " reported success, memory differs (" << faults << ")";
    }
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

    std::printf("line faults: %d loads in %.1f s, %d succeeded with memory equal to the image, "
                "%d silent corruptions\n",
                figures.loads, seconds, figures.successes, figures.silentCorruptions);
    for (const auto& [status, n] : figures.failures) std::printf("  failed: %3d  \"%s\"\n", n, status.c_str());
    EXPECT_EQ(figures.silentCorruptions, 0);
    // The faults are rare enough that loads get through, and frequent enough to hit some.
    EXPECT_GT(figures.successes, 0);
    EXPECT_LT(figures.successes, figures.loads);
}

}  // namespace
