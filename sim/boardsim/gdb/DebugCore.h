// The board's core under a debugger: registers, memory through the board's map, breakpoints
// and watchpoints on the emulator's own hooks, single steps, and runs that end in a stop the
// debugger is told about.
//
// - Breakpoints (software and hardware alike) are code hooks on their address: the core stops
//   before the instruction there. Memory is never patched, so reads show the image's bytes.
// - Watchpoints are memory hooks on their range. An access to memory stops the core before
//   the accessing instruction, as the debugger expects of this core: the registers are put
//   back as they were before it (memory, already written, holds the new value; the
//   instruction runs again when the debugger steps over it, and does the same again). An
//   access to a device register cannot be taken back (it would act twice), so there the core
//   stops after the instruction.
// - While a debugger is attached a code hook sees every instruction: it counts them for
//   single steps and keeps the PC exact, so a fault reports the faulting instruction. It
//   costs the emulation about a fifth more host CPU, so it is there only then;
//   without it the emulator knows a fault's PC only to the start of the code it translated
//   in one piece.
// - Reads of device registers use the device's side-effect-free peek; a device without one
//   (the analog block, whose status reads advance its conversions) cannot be read.
// - Read-only memory (the flash array) takes a debugger's write as the flash device takes a
//   program: bits are only cleared. A write that would set a bit, which only an erase does, is
//   refused whole.
// - Breakpoints and watchpoints are limited (kMaxBreakpoints, kMaxWatchpoints), as a core's
//   comparators are: every one costs the emulation a hook.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/boardsim/Board.h"

namespace gdbremote {

enum class WatchKind { Write, Read, Access };

struct StopEvent {
    enum class Kind {
        None,        // the run ended for the board's own reasons (the UART waits for the line)
        Breakpoint,  // SIGTRAP
        Watchpoint,  // SIGTRAP, watchKind and watchAddress set
        Step,        // SIGTRAP: one instruction done
        Fault,       // SIGSEGV (bad access) or SIGILL (undefined instruction); see the fault
        Interrupt,   // SIGINT: the debugger asked (Ctrl-C)
        Halted,      // SIGTRAP: held at reset, or stopped as the debugger attached
    };
    Kind kind = Kind::None;
    WatchKind watchKind = WatchKind::Write;
    uint32_t watchAddress = 0;
};

class DebugCore {
public:
    static constexpr size_t kMaxBreakpoints = 64;
    static constexpr size_t kMaxWatchpoints = 16;

    explicit DebugCore(boardsim::Board& board);
    ~DebugCore();
    // A debugger comes (the instruction hook goes in) and goes (it and every breakpoint and
    // watchpoint go).
    void attach();
    void detach();
    DebugCore(const DebugCore&) = delete;
    DebugCore& operator=(const DebugCore&) = delete;

    // 0-12, 13 sp, 14 lr, 15 pc, 16 xPSR.
    uint32_t reg(int number);
    void setReg(int number, uint32_t value);

    // Bytes from address on, up to the first that cannot be read (unmapped, or a device
    // register without a side-effect-free read); returns how many were read.
    size_t readMemory(uint32_t address, uint8_t* out, size_t size);
    // Writes all bytes or none: false with *why (if given) when some byte is unmapped, or a
    // byte of flash would get a bit set. Device registers get the stores the core would make:
    // a word for an aligned word, else bytes.
    bool writeMemory(uint32_t address, const uint8_t* data, size_t size,
                     std::string* why = nullptr);

    // False with *why (if given) when the limit is reached (or, for a watchpoint, its range
    // is empty or wraps).
    bool addBreakpoint(uint32_t address, std::string* why = nullptr);
    bool removeBreakpoint(uint32_t address);
    bool addWatchpoint(WatchKind kind, uint32_t address, uint32_t length,
                       std::string* why = nullptr);
    bool removeWatchpoint(WatchKind kind, uint32_t address, uint32_t length);
    void removeAll();
    size_t breakpointCount() const { return breakpoints_.size(); }
    size_t watchpointCount() const { return watches_.size(); }

    // Runs the board from its PC: one instruction (step) or until a stop. Returns the board's
    // state; a stop the debugger must hear of is in stop. A faulted board is continued from
    // its PC (the faulting instruction, unless the debugger moved it).
    boardsim::Board::State run(bool step, StopEvent& stop);

    boardsim::Board& board() { return board_; }

private:
    struct Watch {
        WatchKind kind;
        uint32_t address, length;
        fwsim::Machine::HookId hook;
    };
    boardsim::Board::State runOnce(bool step, StopEvent& stop);
    void onInstruction(uint32_t address);
    void onWatchedAccess(WatchKind kind, uint32_t accessAddress, uint32_t reported);

    boardsim::Board& board_;
    fwsim::Machine& machine_;
    fwsim::Machine::HookId instructionHook_ = 0;
    bool attached_ = false;
    std::map<uint32_t, fwsim::Machine::HookId> breakpoints_;
    std::vector<Watch> watches_;

    // State of the current run, kept by the hooks.
    bool stepping_ = false;
    uint64_t executed_ = 0;
    uint32_t currentInstruction_ = 0;
    bool ignoringBreakpoint_ = false;  // a step from a breakpoint's address runs its instruction
    uint32_t ignoreBreakpointAt_ = 0;
    StopEvent pending_;      // set by a hook, which then stops the machine
    bool watchHit_ = false;  // a watched access in the instruction now running
    bool watchHitDevice_ = false;
    StopEvent watchStop_;
    uint32_t beforeInstruction_[17] = {};  // registers before the instruction now running
    // The core put back before an instruction whose watched access was reported: the access
    // is not reported again when that instruction runs first in the next run.
    bool rolledBack_ = false;
    uint32_t rolledBackTo_ = 0;
    bool ignoreWatchOnce_ = false;
    uint32_t ignoreWatchAt_ = 0;
};

}  // namespace gdbremote
