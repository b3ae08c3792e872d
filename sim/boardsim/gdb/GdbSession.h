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
        std::string refusal;  // why a request was refused, for boardsim's standard error
    };
    Outcome handle(const std::string& packet);

    // A new debugger: what the last one said it understands is forgotten.
    void newClient() { errorMessages_ = false; }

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
    std::string writeMemory(const std::string& args, bool binary, std::string& refusal);
    std::string breakpoint(const std::string& args, bool insert, std::string& refusal);
    std::string query(const std::string& packet);
    std::string monitor(const std::string& command);
    // The error answer for a refusal: its text where the debugger takes one ("E.text"),
    // else the plain error code.
    std::string refused(const std::string& why) const;
    Outcome resume(const std::string& args, Action action);
    Outcome vCont(const std::string& args);

    DebugCore& core_;
    StopEvent lastStop_{StopEvent::Kind::Halted};
    bool errorMessages_ = false;  // the debugger's qSupported offered "error-message+"
};

}  // namespace gdbremote
