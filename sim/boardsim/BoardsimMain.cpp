// boardsim: the emulated evaluation board running a firmware image, its UART bridged to a
// pseudo-terminal. The board runs until its firmware waits on the UART; then boardsim blocks
// on the terminal (and, paced, until the next byte time) rather than spinning.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "firmware/generated/FirmwareImages.h"
#include "platform/InstalledFiles.h"
#include "sim/boardsim/AnalogParts.h"
#include "sim/boardsim/Board.h"
#include "sim/boardsim/BoardsimOptions.h"
#include "sim/boardsim/CrashCleanup.h"
#include "sim/boardsim/FlashFile.h"
#include "sim/boardsim/LineWait.h"
#include "sim/boardsim/PtyLink.h"
#include "sim/boardsim/gdb/GdbServer.h"
#include "sim/common/CommandLine.h"

using namespace boardsim;

namespace {

// A UART with nothing connected: no input, output dropped.
class NullLine : public HostLine {
public:
    void receive(std::vector<uint8_t>&, size_t) override {}
    size_t send(const uint8_t*, size_t count) override { return count; }
};

std::atomic<bool> stopping{false};
int wakePipe[2] = {-1, -1};

bool writeSramDump(Board& board, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(board.sram()), kSramSize);
    return static_cast<bool>(out);
}

// Exit statuses: 1 the board cannot be set up (link, flash file), 2 (as for usage errors) an
// input file that cannot be read or does not fit the options.
constexpr int kSetupFailed = 1, kBadInputFile = 2;

int fail(int status, const std::string& error)
{
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    BoardsimOptions options;
    std::string error;
    // An installed boardsim runs the agent installed with it; a built one the build's.
    std::string agent = platform::InstalledFile(platform::kInstalledAgentImage);
    if (agent.empty()) agent = FIRMWARE_IMAGE_LOADER_AGENT_ELF;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return simcli::usageError("boardsim", error);
    if (options.help) {
        std::fputs(usage(agent).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts(simcli::versionLine("boardsim").c_str());
        return 0;
    }
    if (options.image.empty()) options.image = agent;

    // The stop signals are taken by one thread with sigwait; every other thread blocks them.
    // Fatal ones remove the link (CrashCleanup).
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, sig);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    crashcleanup::install();
    if (pipe(wakePipe) != 0) return kSetupFailed;
    // A paced line wakes the board at each byte's due time; the kernel's default timer slack
    // (50 us) would make every such wake late by up to that much.
    if (options.paced) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    FlashFile flashFile;
    BoardConfig config;
    config.paced = options.paced;
    if (!options.flash.empty()) {
        if (!flashFile.open(options.flash, error)) return fail(kSetupFailed, error);
        config.flashArray = flashFile.data();
        crashcleanup::watchFlashFile(options.flash, flashFile.data(), FlashDevice::kSize);
    }
    // The inputs before the link, so that a bad one leaves nothing behind.
    PtyLink pty;
    NullLine nothing;
    FaultyLine faultyPty(pty, options.lineFaults);
    HostLine& line = options.lineFaults.enabled() ? static_cast<HostLine&>(faultyPty) : pty;
    const bool linked = !options.link.empty();
    Board board(linked ? line : nothing, config);
    if (!board.loadImage(options.image, error)) return fail(kBadInputFile, error);
    AnalogParts analogParts;
    // An analog input file it cannot read, or --watch of an image without the channel table.
    if (!analogParts.attach(board, options.analog, stdout, error))
        return fail(kBadInputFile, error);
    if (linked) {
        if (!pty.open(options.link, error)) return fail(kSetupFailed, error);
    }
    if (linked)
        std::fprintf(stderr, "boardsim: %s on %s (link %s)%s\n", options.image.c_str(),
                     pty.devicePath().c_str(), options.link.c_str(),
                     options.paced ? ", paced" : "");

    std::unique_ptr<gdbremote::GdbServer> debugger;
    if (options.gdbPort >= 0) {
        debugger = std::make_unique<gdbremote::GdbServer>(board);
        if (!debugger->listen(static_cast<uint16_t>(options.gdbPort), options.gdbWait, error)) {
            std::fprintf(stderr, "boardsim: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "boardsim: debugger port 127.0.0.1:%u%s\n", debugger->port(),
                     options.gdbWait ? ", the core waits at reset" : "");
    }

    std::thread watcher([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        stopping = true;
        if (write(wakePipe[1], "x", 1) < 0) {}
        // Repeated, because a stop asked for just before a run begins is not seen by it.
        while (stopping.load() && wakePipe[1] >= 0) {
            board.machine().requestStop();
            usleep(10000);
        }
    });

    LineWait lineWait(wakePipe[0]);
    bool reported = false;
    while (!stopping) {
        if (debugger && debugger->holdsCore()) {
            debugger->waitWhileHeld(linked ? pty.fd() : -1, wakePipe[0]);
            continue;
        }
        Board::State state = debugger ? debugger->run() : board.run();
        if (state == Board::State::Faulted && !reported) {
            std::fprintf(
                stderr, "boardsim: firmware fault: %s; %s\n", board.fault().describe().c_str(),
                debugger ? "the core stops for the debugger" : "the board stops answering");
            reported = true;
        }
        if (stopping) break;
        if (state != Board::State::Running && !(debugger && debugger->holdsCore()))
            lineWait.wait(board, linked ? &pty : nullptr, debugger ? debugger->wakeFd() : -1);
    }
    debugger.reset();

    board.uart().flushOutput();
    if (const uint64_t lost = board.uart().overruns())
        std::fprintf(stderr, "boardsim: %llu received bytes were lost to a full receive FIFO\n",
                     static_cast<unsigned long long>(lost));
    int status = 0;
    if (!options.sramDump.empty() && !writeSramDump(board, options.sramDump)) {
        std::fprintf(stderr, "boardsim: cannot write the SRAM dump %s\n", options.sramDump.c_str());
        status = 1;
    }
    if (!flashFile.close(error)) status = fail(kSetupFailed, error);
    crashcleanup::forget();
    pty.close();
    stopping = false;
    watcher.join();
    return status;
}
