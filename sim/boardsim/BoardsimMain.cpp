// boardsim: the emulated evaluation board running a firmware image, its UART bridged to a
// pseudo-terminal. The board runs until its firmware waits for the host; then boardsim blocks
// on the terminal (and, paced, until the next thing due) rather than spinning.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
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

// Exit statuses: 1 the board cannot be set up (link, flash file), 2 (as for usage errors) an
// input file that cannot be read or does not fit the options.
constexpr int kSetupFailed = 1, kBadInputFile = 2;

int fail(int status, const std::string& error)
{
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return status;
}

// The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), taken by one thread with sigwait while
// every other thread blocks them; the fatal ones remove the link (CrashCleanup). A stop
// wakes whoever waits on wakeFd() and stops the running core.
class StopSignals {
public:
    bool install()
    {
        sigemptyset(&signals_);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals_, sig);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        signal(SIGPIPE, SIG_IGN);
        crashcleanup::install();
        return pipe(wakePipe_) == 0;
    }
    // Starts the thread that waits for a stop signal; `board` is stopped when one comes.
    void watch(Board& board)
    {
        watcher_ = std::thread([this, &board] {
            int sig = 0;
            sigwait(&signals_, &sig);
            stopping_ = true;
            if (write(wakePipe_[1], "x", 1) < 0) {}
            // Repeated, because a stop asked for just before a run begins is not seen by it.
            while (stopping_.load() && !done_.load()) {
                board.machine().requestStopAtNextBlock();
                usleep(10000);
            }
        });
    }
    bool stopping() const { return stopping_.load(); }
    int wakeFd() const { return wakePipe_[0]; }
    // After a stop signal ended the board: lets the watcher end.
    void finish()
    {
        done_ = true;
        if (watcher_.joinable()) watcher_.join();
    }

private:
    sigset_t signals_{};
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

BoardConfig boardConfig(const BoardsimOptions& options, FlashFile& flashFile)
{
    BoardConfig config;
    config.paced = options.paced;
    config.flashArray = flashFile.data();
    config.cyclesPerInstruction = options.boardTime.cyclesPerInstruction;
    config.flashTiming = options.boardTime.flash;
    config.adapterLatencyNs = options.boardTime.lineLatencyNs;
    return config;
}

void announce(const BoardsimOptions& options, const PtyLink& pty)
{
    char timing[160] = "";
    if (options.paced) {
        const BoardTimeOptions& t = options.boardTime;
        char cpu[48] = "instructions take no time";
        if (t.cyclesPerInstruction > 0)
            std::snprintf(cpu, sizeof cpu, "%g cycles per instruction", t.cyclesPerInstruction);
        std::snprintf(timing, sizeof timing, ", paced (%s, flash %s%s)", cpu,
                      t.flash.instant() ? "at once" : "busy for its times",
                      t.lineLatencyNs > 0 ? ", adapter latency" : "");
    }
    std::fprintf(stderr, "boardsim: %s on %s (link %s)%s\n", options.image.c_str(),
                 pty.devicePath().c_str(), options.link.c_str(), timing);
}

// Runs the board until a stop signal: the firmware when it can run, a wait for the host or
// for host time otherwise.
void runBoard(Board& board, PtyLink* pty, gdbremote::GdbServer* debugger, StopSignals& stop)
{
    LineWait lineWait(stop.wakeFd());
    bool reported = false;
    while (!stop.stopping()) {
        if (debugger && debugger->holdsCore()) {
            debugger->waitWhileHeld(pty ? pty->fd() : -1, stop.wakeFd());
            continue;
        }
        Board::State state = debugger ? debugger->run() : board.run();
        if (state == Board::State::Faulted && !reported) {
            std::fprintf(
                stderr, "boardsim: firmware fault: %s; %s\n", board.fault().describe().c_str(),
                debugger ? "the core stops for the debugger" : "the board stops answering");
            reported = true;
        }
        if (stop.stopping()) break;
        if (debugger && debugger->holdsCore()) continue;
        // A board that is running on and has not run ahead of the host goes on at once.
        if (state == Board::State::Running && board.aheadNs() == 0) {
            board.uart().flushOutput();
            continue;
        }
        lineWait.wait(board, pty, debugger ? debugger->wakeFd() : -1);
    }
}

bool writeSramDump(Board& board, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(board.sram()), kSramSize);
    return static_cast<bool>(out);
}

// What is left when the board stops: its last bytes, the lost-byte count, the SRAM dump and
// the flash file. Returns the exit status.
int tearDown(Board& board, const BoardsimOptions& options, FlashFile& flashFile)
{
    board.uart().flushOutput();
    if (const uint64_t lost = board.uart().overruns())
        std::fprintf(stderr, "boardsim: %llu received bytes were lost to a full receive FIFO\n",
                     static_cast<unsigned long long>(lost));
    int status = 0;
    if (!options.sramDump.empty() && !writeSramDump(board, options.sramDump)) {
        std::fprintf(stderr, "boardsim: cannot write the SRAM dump %s\n", options.sramDump.c_str());
        status = 1;
    }
    std::string error;
    if (!flashFile.close(error)) status = fail(kSetupFailed, error);
    crashcleanup::forget();
    return status;
}

// Sets the board up from the options and runs it until a stop signal.
int serve(BoardsimOptions& options)
{
    StopSignals stop;
    if (!stop.install()) return kSetupFailed;
    // A paced line wakes the board at each byte's due time; the kernel's default timer slack
    // (50 us) would make every such wake late by up to that much.
    if (options.paced) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    std::string error;
    FlashFile flashFile;
    if (!options.flash.empty()) {
        if (!flashFile.open(options.flash, error)) return fail(kSetupFailed, error);
        crashcleanup::watchFlashFile(options.flash, flashFile.data(), FlashDevice::kSize);
    }
    // The inputs before the link, so that a bad one leaves nothing behind.
    PtyLink pty;
    NullLine nothing;
    FaultyLine faultyPty(pty, options.lineFaults);
    HostLine& line = options.lineFaults.enabled() ? static_cast<HostLine&>(faultyPty) : pty;
    const bool linked = !options.link.empty();
    Board board(linked ? line : nothing, boardConfig(options, flashFile));
    if (!board.loadImage(options.image, error)) return fail(kBadInputFile, error);
    AnalogParts analogParts;
    // An analog input file it cannot read, or --watch of an image without the channel table.
    if (!analogParts.attach(board, options.analog, stdout, error))
        return fail(kBadInputFile, error);
    if (linked) {
        if (!pty.open(options.link, error)) return fail(kSetupFailed, error);
        announce(options, pty);
    }
    std::unique_ptr<gdbremote::GdbServer> debugger;
    if (options.gdbPort >= 0) {
        debugger = std::make_unique<gdbremote::GdbServer>(board);
        if (!debugger->listen(static_cast<uint16_t>(options.gdbPort), options.gdbWait, error))
            return fail(kSetupFailed, error);
        std::fprintf(stderr, "boardsim: debugger port 127.0.0.1:%u%s\n", debugger->port(),
                     options.gdbWait ? ", the core waits at reset" : "");
    }

    stop.watch(board);
    runBoard(board, linked ? &pty : nullptr, debugger.get(), stop);
    debugger.reset();
    const int status = tearDown(board, options, flashFile);
    pty.close();
    stop.finish();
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
    return serve(options);
}
