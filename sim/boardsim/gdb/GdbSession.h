// The debugger's commands, one packet payload at a time, against the board's core: what to
// answer, and whether the core is to run, step, be let go (detach) or the board end (kill).
// One core, so thread commands are answered for thread 1 alone.
#pragma once

#include <string>

#include "sim/boardsim/gdb/DebugCore.h"

namespace gdbremote {

class GdbSession {
public:
    explicit GdbSession(DebugCore& core) : core_(core) {}

    enum class Action { None, Continue, Step, Detach, Kill };
    struct Outcome {
        bool reply =
            true;  // false: answered later, by a stop reply (continue, step) or never (kill)
        std::string payload;
        Action action = Action::None;
    };
    Outcome handle(const std::string& packet);

    // The stop reply for a stop of the core, e.g. "T05watch:20040008;0f:...;"; the last one
    // noted is what '?' answers.
    std::string stopReply(const StopEvent& stop) const;
    void noteStop(const StopEvent& stop) { lastStop_ = stop; }
    // Signal numbers of the protocol.
    static constexpr int kSigInt = 2, kSigIll = 4, kSigTrap = 5, kSigSegv = 11;

private:
    std::string readRegisters();
    std::string writeRegisters(const std::string& hex);
    std::string readRegister(const std::string& args);
    std::string writeRegister(const std::string& args);
    std::string readMemory(const std::string& args);
    std::string writeMemory(const std::string& args, bool binary);
    std::string breakpoint(const std::string& args, bool insert);
    std::string query(const std::string& packet);
    Outcome resume(const std::string& args, Action action);
    Outcome vCont(const std::string& args);

    DebugCore& core_;
    StopEvent lastStop_{StopEvent::Kind::Halted};
};

}  // namespace gdbremote
