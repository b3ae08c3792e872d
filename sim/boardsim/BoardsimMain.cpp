// boardsim: the emulated evaluation board running a firmware image, its UART bridged to a
// pseudo-terminal. The board runs until its firmware waits on the UART; then boardsim blocks
// on the terminal (and, paced, until the next byte time) rather than spinning.
#include <poll.h>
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

#include "AnalogParts.h"
#include "Board.h"
#include "BoardsimOptions.h"
#include "FirmwareImages.h"
#include "FlashFile.h"
#include "GdbServer.h"
#include "InstalledFiles.h"
#include "PtyLink.h"

using namespace boardsim;

namespace {

// A UART with nothing connected: no input, output dropped.
class NullLine : public HostLine {
public:
    void receive(std::vector<uint8_t> &) override {}
    size_t send(const uint8_t *, size_t count) override { return count; }
};

std::atomic<bool> stopping{false};
int wakePipe[2] = {-1, -1};

bool writeSramDump(Board &board, const std::string &path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(board.sram()), kSramSize);
    return static_cast<bool>(out);
}

// Waits for the line (and the paced line clock) while the firmware waits on the UART or the
// board has stopped answering. Input to a faulted board is read and dropped.
// A debugger (debuggerFd, -1: none) that needs attention ends the wait too.
void waitForLine(Board &board, PtyLink *pty, int debuggerFd) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {wakePipe[0], POLLIN, 0};
    if (debuggerFd >= 0) fds[n++] = {debuggerFd, POLLIN, 0};
    const nfds_t line = n;
    if (pty) {
        short events = POLLIN;
        // Waiting for writability only helps a byte that is due; one still on its way across
        // the paced line is woken for by the time-out below.
        if (board.state() != Board::State::Faulted && board.uart().outputDue()) events |= POLLOUT;
        fds[n++] = {pty->fd(), events, 0};
    }
    timespec timeout{};
    timespec *t = nullptr;
    int64_t next = board.state() == Board::State::Faulted ? -1 : board.uart().nextEventNs();
    if (next >= 0) {
        int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        int64_t wait = next > now ? next - now : 0;
        timeout.tv_sec = wait / 1000000000;
        timeout.tv_nsec = wait % 1000000000;
        t = &timeout;
    }
    ppoll(fds, n, t, nullptr);
    if (pty && board.state() == Board::State::Faulted && (fds[line].revents & POLLIN)) {
        std::vector<uint8_t> dropped;
        pty->receive(dropped);
    }
    // A pseudo-terminal that nobody holds reports a hang-up; boardsim holds its own side, so
    // this only happens briefly. Avoid a tight loop all the same.
    if (pty && (fds[line].revents & POLLHUP)) usleep(10000);
}

}  // namespace

int main(int argc, char **argv) {
    BoardsimOptions options;
    std::string error;
    // An installed boardsim runs the agent installed with it; a built one the build's.
    std::string agent = platform::InstalledFile(platform::kInstalledAgentImage);
    if (agent.empty()) agent = FIRMWARE_IMAGE_LOADER_AGENT_ELF;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "boardsim: %s\n\n%s", error.c_str(), usage(agent).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage(agent).c_str(), stdout);
        return 0;
    }
    if (options.image.empty()) options.image = agent;

    // SIGINT and SIGTERM are taken by one thread with sigwait; every other thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (pipe(wakePipe) != 0) return 1;
    // A paced line wakes the board at each byte's due time; the kernel's default timer slack
    // (50 us) would make every such wake late by up to that much.
    if (options.paced) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    FlashFile flashFile;
    BoardConfig config;
    config.paced = options.paced;
    if (!options.flash.empty()) {
        if (!flashFile.open(options.flash, error)) {
            std::fprintf(stderr, "boardsim: %s\n", error.c_str());
            return 1;
        }
        config.flashArray = flashFile.data();
    }
    PtyLink pty;
    NullLine nothing;
    const bool linked = !options.link.empty();
    if (linked && !pty.open(options.link, error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    FaultyLine faultyPty(pty, options.lineFaults);
    HostLine &line = options.lineFaults.enabled() ? static_cast<HostLine &>(faultyPty) : pty;
    Board board(linked ? line : nothing, config);
    if (!board.loadImage(options.image, error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    AnalogParts analogParts;
    if (!analogParts.attach(board, options.analog, stdout, error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    if (linked)
        std::fprintf(stderr, "boardsim: %s on %s (link %s)%s\n", options.image.c_str(),
                     pty.devicePath().c_str(), options.link.c_str(), options.paced ? ", paced" : "");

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
        if (write(wakePipe[1], "x", 1) < 0) {
        }
        // Repeated, because a stop asked for just before a run begins is not seen by it.
        while (stopping.load() && wakePipe[1] >= 0) {
            board.machine().requestStop();
            usleep(10000);
        }
    });

    bool reported = false;
    while (!stopping) {
        if (debugger && debugger->holdsCore()) {
            debugger->waitWhileHeld(linked ? pty.fd() : -1, wakePipe[0]);
            continue;
        }
        Board::State state = debugger ? debugger->run() : board.run();
        if (state == Board::State::Faulted && !reported) {
            std::fprintf(stderr, "boardsim: firmware fault: %s; %s\n", board.fault().describe().c_str(),
                         debugger ? "the core stops for the debugger" : "the board stops answering");
            reported = true;
        }
        if (stopping) break;
        if (state != Board::State::Running && !(debugger && debugger->holdsCore()))
            waitForLine(board, linked ? &pty : nullptr, debugger ? debugger->wakeFd() : -1);
    }
    debugger.reset();

    board.uart().flushOutput();
    int status = 0;
    if (!options.sramDump.empty() && !writeSramDump(board, options.sramDump)) {
        std::fprintf(stderr, "boardsim: cannot write the SRAM dump %s\n", options.sramDump.c_str());
        status = 1;
    }
    flashFile.close();
    pty.close();
    stopping = false;
    watcher.join();
    return status;
}
