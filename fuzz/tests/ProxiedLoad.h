// One load of an image at flash address 0 by romlift-cli through the fault proxy into a fresh
// boardsim, and what it left: the run, what the proxy counted, whether the whole flash file is
// the image over erased flash (or, for a load that failed before writing, all erased) and the
// whole SRAM as the board started.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/support/FaultProxy.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/LoaderFixture.h"

struct ProxiedLoad {
    testsupport::CliRun run{-1, "", ""};
    unsigned faultsApplied = 0;
    unsigned answerFaultsApplied = 0;
    unsigned writeFrames = 0, speedFrames = 0;
    unsigned mostWritesOutstanding = 0;
    bool flashExact = false;
    bool flashErased = false;
    bool sramUntouched = false;
};

// boardArgs: boardsim options beyond its flash file; cliOptions: romlift-cli options before
// the load command.
inline ProxiedLoad LoadThroughProxy(const testsupport::Bytes& image,
                                    const std::vector<std::string>& boardArgs,
                                    const std::vector<faultproxy::Fault>& faults,
                                    const std::vector<std::string>& cliOptions,
                                    const std::string& settingsText = "",
                                    const std::vector<faultproxy::AnswerFault>& answerFaults = {})
{
    constexpr uint32_t FLASH_BYTES = 0x01000000u;
    ProxiedLoad out;
    testsupport::TempFolder dir;
    std::vector<std::string> args = {"--flash", dir.File("flash.bin"), "--sram-dump",
                                     dir.File("sram.bin")};
    args.insert(args.end(), boardArgs.begin(), boardArgs.end());
    testsupport::BoardsimProcess board{dir, args};
    if (!board.linked()) {
        ADD_FAILURE() << board.errors();
        return out;
    }
    faultproxy::FaultProxy proxy(board.link(), faults, answerFaults);
    std::string error;
    if (!proxy.start(dir.File("proxied"), &error)) {
        ADD_FAILURE() << error;
        return out;
    }
    testsupport::WorkingFolder work;
    work.WriteFile("image.bin", image);
    if (!settingsText.empty()) work.WriteFile("Romlift.ini", settingsText);
    std::vector<std::string> cli = {"--port", dir.File("proxied")};
    cli.insert(cli.end(), cliOptions.begin(), cliOptions.end());
    cli.insert(cli.end(), {"load", "--base", "0", "image.bin"});
    out.run = testsupport::RunCliCaptured(cli);
    out.faultsApplied = proxy.appliedCount();
    out.answerFaultsApplied = proxy.answerFaultsApplied();
    out.writeFrames = proxy.framesOf('W');
    out.speedFrames = proxy.framesOf('B');
    out.mostWritesOutstanding = proxy.mostWritesOutstanding();
    proxy.stop();
    EXPECT_EQ(board.stop(SIGTERM), 0) << board.errors();
    const testsupport::Bytes flash = testsupport::ReadBytes(dir.File("flash.bin"), 0, FLASH_BYTES);
    testsupport::Bytes expected(FLASH_BYTES, 0xFF);
    out.flashErased = flash == expected;
    std::copy(image.begin(), image.end(), expected.begin());
    out.flashExact = flash == expected;
    out.sramUntouched = testsupport::ReadBytes(dir.File("sram.bin"), 0, FLASH_BYTES) ==
                        testsupport::Bytes(FLASH_BYTES, 0x00);
    return out;
}
