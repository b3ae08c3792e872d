// One load of an image at flash address 0 by romlift-cli through the fault proxy into a fresh
// boardsim, and what it left: the run, what the proxy counted, whether the whole flash file is
// the image over erased flash.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/support/FaultProxy.h"
#include "hostloader/tests/support/CliFixture.h"
#include "hostloader/tests/support/LoaderFixture.h"
#include "sim/boardsim/tests/BoardsimProcess.h"

struct ProxiedLoad {
    CliRun run{-1, "", ""};
    unsigned faultsApplied = 0;
    unsigned writeFrames = 0, speedFrames = 0;
    unsigned mostWritesOutstanding = 0;
    bool flashExact = false;
};

// boardArgs: boardsim options beyond its flash file; cliOptions: romlift-cli options before
// the load command.
inline ProxiedLoad LoadThroughProxy(const e2e::Bytes& image,
                                    const std::vector<std::string>& boardArgs,
                                    const std::vector<faultproxy::Fault>& faults,
                                    const std::vector<std::string>& cliOptions)
{
    constexpr uint32_t FLASH_BYTES = 0x01000000u;
    ProxiedLoad out;
    e2e::TempDir dir;
    std::vector<std::string> args = {"--flash", dir.file("flash.bin")};
    args.insert(args.end(), boardArgs.begin(), boardArgs.end());
    e2e::BoardsimProcess board{dir, args};
    if (!board.linked()) {
        ADD_FAILURE() << board.errors();
        return out;
    }
    faultproxy::FaultProxy proxy(board.link(), faults);
    std::string error;
    if (!proxy.start(dir.file("proxied"), &error)) {
        ADD_FAILURE() << error;
        return out;
    }
    ScratchDir work;
    work.WriteFile("image.bin", image);
    std::vector<std::string> cli = {"--port", dir.file("proxied")};
    cli.insert(cli.end(), cliOptions.begin(), cliOptions.end());
    cli.insert(cli.end(), {"load", "--base", "0", "image.bin"});
    out.run = RunCliCaptured(cli);
    out.faultsApplied = proxy.appliedCount();
    out.writeFrames = proxy.framesOf('W');
    out.speedFrames = proxy.framesOf('B');
    out.mostWritesOutstanding = proxy.mostWritesOutstanding();
    proxy.stop();
    EXPECT_EQ(board.stop(SIGTERM), 0) << board.errors();
    e2e::Bytes expected(FLASH_BYTES, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin());
    out.flashExact = e2e::readBytes(dir.file("flash.bin"), 0, FLASH_BYTES) == expected;
    return out;
}
