// boardsim's debugger port: the remote serial protocol over TCP on 127.0.0.1, one debugger at
// a time, driving the board's core (DebugCore) in boardsim's main loop.
//
// The core is either running (the board as without a debugger, the UART serving its line) or
// held: stopped at a breakpoint, a watchpoint, a step, a fault or an interrupt, or at reset
// waiting for a debugger to attach. While it is held the firmware does not run, but the line
// stays open: bytes the host sends wait in the terminal for the firmware to read them when it
// runs again, and bytes the firmware had sent still go out.
//
// A debugger that attaches stops the core. One that detaches, or whose connection closes,
// takes its breakpoints and watchpoints with it and lets the core run on. A debugger that
// closes its connection is let go at once, so the next one that connects is served.
//
// No debugger can hold boardsim: the connection is never waited on. What the socket does not
// take at once waits in a queue; a debugger that lets it grow past kOutputLimit has stopped
// reading and is dropped, as after a detach. What a debugger sends is read in bounded
// portions, so that boardsim's main loop (and its end on SIGTERM) always comes round.
//
// While the core runs, a thread watches the connection: when the debugger sends anything
// (Ctrl-C, or it closes), takes queued output, or another one connects, it stops the core and
// wakes the main loop, which serves it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/boardsim/Board.h"
#include "sim/boardsim/gdb/DebugCore.h"
#include "sim/boardsim/gdb/GdbSession.h"
#include "sim/boardsim/gdb/RspPacket.h"

namespace gdbremote {

class GdbServer {
public:
    // Bytes of answers that may wait for a debugger that does not read.
    static constexpr size_t kOutputLimit = 1u << 20;
    // Bytes read from the debugger per turn of the main loop.
    static constexpr size_t kInputPerTurn = 64u << 10;

    explicit GdbServer(boardsim::Board& board);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port; port() tells which). holdAtReset: the core
    // waits at its first instruction until a debugger lets it run.
    bool listen(uint16_t port, bool holdAtReset, std::string& error);
    uint16_t port() const { return port_; }

    // The debugger's kill ends boardsim: the server sends it SIGTERM.
    bool holdsCore() const { return held_; }
    // Runs the board once as Board::run does, unless the core is held; a stop goes to the
    // debugger and holds the core.
    boardsim::Board::State run();
    // Readable when the debugger needs the main loop while it waits for the line.
    int wakeFd() const { return wake_; }
    // Waits once while the core is held: for the debugger, for stopFd, and for the line to
    // take what the UART still has to send (lineFd; -1: not connected). Then serves them.
    void waitWhileHeld(int lineFd, int stopFd);
    // Takes a new connection and what the debugger sent, without waiting.
    void service();

private:
    void accept();
    bool clientGone() const;
    void readClient();
    void handle(const PacketReader::Event& event);
    void hold(const StopEvent& stop);
    void dropClient();
    void sendPacket(const std::string& payload);
    void sendRaw(const std::string& bytes);
    void flushOutput();
    void setWatching(bool on);
    void watchLoop();

    boardsim::Board& board_;
    DebugCore core_;
    GdbSession session_;
    PacketReader reader_;
    int listen_ = -1;
    int client_ = -1;
    int wake_ = -1;  // eventfd: the watcher wakes the main loop
    uint16_t port_ = 0;
    bool held_ = false;
    bool stepNext_ = false;
    std::string lastSent_;
    std::string output_;      // answers the socket has not taken yet
    size_t outputTaken_ = 0;  // of output_, the bytes already sent

    // The watching thread.
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool watching_ = false;       // the core runs: watch the sockets
    bool outputWaiting_ = false;  // watch the debugger's socket for room as well
    // The watcher stopped the core and waits to be heard; read without the lock by run().
    std::atomic<bool> signalled_{false};
    bool quit_ = false;
    int poke_[2] = {-1, -1};  // wakes the watcher from its poll when what it watches changes
};

}  // namespace gdbremote
