// One load of an image at flash address 0 by romlift-cli through the fault proxy into a fresh
// boardsim, and what it left: the run, what the proxy counted, whether the whole flash file is
// the image over erased flash (or, for a load that failed before writing, all erased) and the
// whole SRAM as the board started.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support/FaultProxy.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/PtyClient.h"

struct ProxiedLoad {
    testsupport::CliRun run{-1, "", ""};
    unsigned faultsApplied = 0;
    unsigned answerFaultsApplied = 0;
    unsigned writeFrames = 0, speedFrames = 0;
    unsigned packedFrames = 0;  // 'Z' frames, the question whether the agent takes them included
    unsigned mostWritesOutstanding = 0;
    bool flashExact = false;
    bool flashErased = false;
    bool sramUntouched = false;
};

// A region loaded straight to the board (not through the proxy) before the proxied load.
struct Preload {
    bool flash;
    uint32_t base;
    testsupport::Bytes bytes;
};

// What a proxied load runs with. boardArgs: boardsim options beyond its memory files;
// cliOptions: romlift-cli options before the load command; settingsText: Romlift.ini of the
// load's working folder; fileName: the image's name there (its content decides the format).
struct ProxiedSetup {
    std::vector<std::string> boardArgs;
    std::vector<faultproxy::Fault> faults;
    std::vector<faultproxy::AnswerFault> answerFaults;
    std::vector<std::string> cliOptions;
    std::string settingsText;
    std::vector<Preload> before;
    // Bytes written straight to the board's line just before the load, as a host that went
    // away may have left them there.
    testsupport::Bytes leftOnLine;
    bool flash = true;
    uint32_t base = 0;
    bool rawImage = true;  // false: an image with addresses of its own (no --base)
};

// Both memories as the board left them, byte k of each at offset k.
struct BoardMemories {
    testsupport::Bytes flash, sram;
};

inline ProxiedLoad LoadWithSetup(const testsupport::Bytes& image, const ProxiedSetup& setup,
                                 BoardMemories* memories = nullptr)
{
    constexpr uint32_t MEMORY_BYTES = 0x01000000u;
    ProxiedLoad out;
    testsupport::TempFolder dir;
    std::vector<std::string> args = {"--flash", dir.File("flash.bin"), "--sram-dump",
                                     dir.File("sram.bin")};
    args.insert(args.end(), setup.boardArgs.begin(), setup.boardArgs.end());
    testsupport::BoardsimProcess board{dir, args};
    if (!board.linked()) {
        ADD_FAILURE() << board.errors();
        return out;
    }
    testsupport::WorkingFolder work;
    for (const Preload& p : setup.before) {
        work.WriteFile("before.bin", p.bytes);
        char base[16];
        std::snprintf(base, sizeof base, "%X", p.base);
        const testsupport::CliRun run =
            testsupport::RunCliCaptured({"--port", board.link(), p.flash ? "--flash" : "--sram",
                                         "--format", "raw", "--base", base, "load", "before.bin"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    faultproxy::FaultProxy proxy(board.link(), setup.faults, setup.answerFaults);
    std::string error;
    if (!proxy.start(dir.File("proxied"), &error)) {
        ADD_FAILURE() << error;
        return out;
    }
    work.WriteFile("image.bin", image);
    if (!setup.settingsText.empty()) work.WriteFile("Romlift.ini", setup.settingsText);
    std::vector<std::string> cli = {"--port", dir.File("proxied"),
                                    setup.flash ? "--flash" : "--sram"};
    cli.insert(cli.end(), setup.cliOptions.begin(), setup.cliOptions.end());
    if (setup.rawImage) {
        char base[16];
        std::snprintf(base, sizeof base, "%X", setup.base);
        cli.insert(cli.end(), {"--format", "raw", "load", "--base", base, "image.bin"});
    } else {
        cli.insert(cli.end(), {"load", "image.bin"});
    }
    if (!setup.leftOnLine.empty()) {
        testsupport::PtyClient earlier(board.link());
        earlier.send(setup.leftOnLine);
    }
    out.run = testsupport::RunCliCaptured(cli);
    out.faultsApplied = proxy.appliedCount();
    out.answerFaultsApplied = proxy.answerFaultsApplied();
    out.writeFrames = proxy.framesOf('W');
    out.speedFrames = proxy.framesOf('B');
    out.packedFrames = proxy.framesOf('Z');
    out.mostWritesOutstanding = proxy.mostWritesOutstanding();
    proxy.stop();
    EXPECT_EQ(board.stop(SIGTERM), 0) << board.errors();
    BoardMemories m{testsupport::ReadBytes(dir.File("flash.bin"), 0, MEMORY_BYTES),
                    testsupport::ReadBytes(dir.File("sram.bin"), 0, MEMORY_BYTES)};
    testsupport::Bytes expected(MEMORY_BYTES, 0xFF);
    out.flashErased = m.flash == expected;
    std::copy(image.begin(), image.end(), expected.begin());
    out.flashExact = m.flash == expected;
    out.sramUntouched = m.sram == testsupport::Bytes(MEMORY_BYTES, 0x00);
    if (memories) *memories = std::move(m);
    return out;
}

// A raw image loaded at flash address 0 on a fresh board: flashExact and sramUntouched judge
// it.
inline ProxiedLoad LoadThroughProxy(const testsupport::Bytes& image,
                                    const std::vector<std::string>& boardArgs,
                                    const std::vector<faultproxy::Fault>& faults,
                                    const std::vector<std::string>& cliOptions,
                                    const std::string& settingsText = "",
                                    const std::vector<faultproxy::AnswerFault>& answerFaults = {})
{
    ProxiedSetup setup;
    setup.boardArgs = boardArgs;
    setup.faults = faults;
    setup.answerFaults = answerFaults;
    setup.cliOptions = cliOptions;
    setup.settingsText = settingsText;
    return LoadWithSetup(image, setup);
}
