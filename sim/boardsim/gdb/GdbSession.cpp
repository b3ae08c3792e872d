#include "sim/boardsim/gdb/GdbSession.h"

#include <cstdio>
#include <vector>

#include "sim/boardsim/gdb/RspHex.h"
#include "sim/boardsim/gdb/RspPacket.h"
#include "sim/boardsim/gdb/TargetDescription.h"

namespace gdbremote {

namespace {

const char kError[] = "E01";
// Most memory bytes one 'm' answer carries (two hex digits each, within the packet size).
constexpr uint32_t kMaxRead = (PacketReader::kMaxPayload - 16) / 2;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "ADDR,LEN" (up to the end or to the separator stop) into two numbers; rest gets what follows.
bool parseAddressLength(const std::string& args, uint32_t& address, uint32_t& length,
                        char stop = '\0', std::string* rest = nullptr)
{
    size_t comma = args.find(',');
    if (comma == std::string::npos) return false;
    size_t end = stop ? args.find(stop, comma) : args.size();
    if (end == std::string::npos) return false;
    if (!parseHexNumber(args.substr(0, comma), address) ||
        !parseHexNumber(args.substr(comma + 1, end - comma - 1), length))
        return false;
    if (rest) *rest = end < args.size() ? args.substr(end + 1) : std::string();
    return true;
}

}  // namespace

std::string GdbSession::stopReply(const StopEvent& stop) const
{
    int signal = kSigTrap;
    std::string extra;
    switch (stop.kind) {
    case StopEvent::Kind::Fault:
        signal = core_.board().fault().hasAddress ? kSigSegv : kSigIll;
        break;
    case StopEvent::Kind::Interrupt: signal = kSigInt; break;
    case StopEvent::Kind::Watchpoint: {
        const char* name = stop.watchKind == WatchKind::Write  ? "watch"
                           : stop.watchKind == WatchKind::Read ? "rwatch"
                                                               : "awatch";
        char text[32];
        std::snprintf(text, sizeof text, "%s:%x;", name, stop.watchAddress);
        extra = text;
        break;
    }
    default: break;
    }
    // The PC comes along, saving the debugger a register read for the common case.
    return "T" + hexDigits(static_cast<uint8_t>(signal)) + extra +
           "0f:" + registerHex(core_.reg(kPcRegister)) + ";";
}

GdbSession::Outcome GdbSession::handle(const std::string& packet)
{
    Outcome out;
    if (packet.empty()) return out;
    const std::string args = packet.substr(1);
    switch (packet[0]) {
    case 'g': out.payload = readRegisters(); break;
    case 'G': out.payload = writeRegisters(args); break;
    case 'p': out.payload = readRegister(args); break;
    case 'P': out.payload = writeRegister(args); break;
    case 'm': out.payload = readMemory(args); break;
    case 'M': out.payload = writeMemory(args, false, out.refusal); break;
    case 'X': out.payload = writeMemory(args, true, out.refusal); break;
    case 'Z': out.payload = breakpoint(args, true, out.refusal); break;
    case 'z': out.payload = breakpoint(args, false, out.refusal); break;
    case 'c': return resume(args, Action::Continue);
    case 's': return resume(args, Action::Step);
    case 'C':
    case 'S': {
        // "Csig[;addr]": the signal is not delivered (the core has no signals to take).
        size_t semi = args.find(';');
        return resume(semi == std::string::npos ? std::string() : args.substr(semi + 1),
                      packet[0] == 'C' ? Action::Continue : Action::Step);
    }
    case '?': out.payload = stopReply(lastStop_); break;
    case 'D':
        out.payload = "OK";
        out.action = Action::Detach;
        break;
    case 'k':
        out.reply = false;
        out.action = Action::Kill;
        break;
    case 'H':
    case 'T': out.payload = "OK"; break;  // thread selection and liveness: the one thread
    case 'q':
    case 'Q': out.payload = query(packet); break;
    case 'v':
        if (startsWith(packet, "vCont?"))
            out.payload = "vCont;c;C;s;S";
        else if (startsWith(packet, "vCont;"))
            return vCont(packet.substr(6));
        else if (startsWith(packet, "vKill")) {
            out.payload = "OK";
            out.action = Action::Kill;
        }
        break;  // anything else: not supported (empty answer)
    default: break;
    }
    return out;
}

std::string GdbSession::readRegisters()
{
    std::string out;
    for (int r = 0; r < kRegisterCount; ++r) out += registerHex(core_.reg(r));
    return out;
}

std::string GdbSession::writeRegisters(const std::string& hex)
{
    if (hex.size() != 8 * static_cast<size_t>(kRegisterCount)) return kError;
    uint32_t values[kRegisterCount];
    for (int r = 0; r < kRegisterCount; ++r)
        if (!parseRegisterHex(hex.substr(8 * static_cast<size_t>(r), 8), values[r])) return kError;
    for (int r = 0; r < kRegisterCount; ++r) core_.setReg(r, values[r]);
    return "OK";
}

std::string GdbSession::readRegister(const std::string& args)
{
    uint32_t n = 0;
    if (!parseHexNumber(args, n) || n >= static_cast<uint32_t>(kRegisterCount)) return kError;
    return registerHex(core_.reg(static_cast<int>(n)));
}

std::string GdbSession::writeRegister(const std::string& args)
{
    size_t eq = args.find('=');
    uint32_t n = 0, value = 0;
    if (eq == std::string::npos || !parseHexNumber(args.substr(0, eq), n) ||
        n >= static_cast<uint32_t>(kRegisterCount) || !parseRegisterHex(args.substr(eq + 1), value))
        return kError;
    core_.setReg(static_cast<int>(n), value);
    return "OK";
}

std::string GdbSession::readMemory(const std::string& args)
{
    uint32_t address = 0, length = 0;
    if (!parseAddressLength(args, address, length)) return kError;
    if (length > kMaxRead) length = kMaxRead;
    std::vector<uint8_t> bytes(length);
    size_t n = core_.readMemory(address, bytes.data(), length);
    if (n == 0 && length > 0) return kError;
    return bytesToHex(bytes.data(), n);
}

std::string GdbSession::refused(const std::string& why) const
{
    return errorMessages_ ? "E." + why : kError;
}

std::string GdbSession::writeMemory(const std::string& args, bool binary, std::string& refusal)
{
    uint32_t address = 0, length = 0;
    std::string data;
    if (!parseAddressLength(args, address, length, ':', &data)) return kError;
    std::vector<uint8_t> bytes;
    if (binary)
        bytes.assign(data.begin(), data.end());
    else if (!hexToBytes(data, bytes))
        return kError;
    if (bytes.size() != length) return kError;
    if (length == 0) return "OK";  // the debugger asking whether 'X' is understood
    if (core_.writeMemory(address, bytes.data(), bytes.size(), &refusal)) return "OK";
    return refused(refusal);
}

std::string GdbSession::breakpoint(const std::string& args, bool insert, std::string& refusal)
{
    // "TYPE,ADDR,KIND": 0 software and 1 hardware breakpoint, 2 write, 3 read, 4 access watchpoint.
    uint32_t address = 0, kind = 0;
    if (args.size() < 2 || args[1] != ',' ||
        !parseAddressLength(args.substr(2), address, kind,
                            args.find(';') == std::string::npos ? '\0' : ';'))
        return kError;
    switch (args[0]) {
    case '0':
    case '1':
        if (insert) return core_.addBreakpoint(address, &refusal) ? "OK" : refused(refusal);
        core_.removeBreakpoint(address);
        return "OK";
    case '2':
    case '3':
    case '4': {
        WatchKind w = args[0] == '2'   ? WatchKind::Write
                      : args[0] == '3' ? WatchKind::Read
                                       : WatchKind::Access;
        if (insert)
            return core_.addWatchpoint(w, address, kind, &refusal) ? "OK" : refused(refusal);
        core_.removeWatchpoint(w, address, kind);
        return "OK";
    }
    default: return "";
    }
}

std::string GdbSession::query(const std::string& packet)
{
    if (startsWith(packet, "qSupported")) {
        // "qSupported:feature;feature...": error texts only to a debugger that takes them.
        errorMessages_ = (packet + ";").find("error-message+;") != std::string::npos;
        return "PacketSize=4000;qXfer:features:read+";
    }
    if (startsWith(packet, "qRcmd,")) {
        std::vector<uint8_t> command;
        if (!hexToBytes(packet.substr(6), command)) return kError;
        const std::string text = monitor(std::string(command.begin(), command.end()));
        return bytesToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    if (packet == "qC") return "QC1";
    if (packet == "qfThreadInfo") return "m1";
    if (packet == "qsThreadInfo") return "l";
    if (startsWith(packet, "qAttached")) return "1";
    const std::string features = "qXfer:features:read:";
    if (startsWith(packet, features.c_str())) {
        // "annex:OFFSET,LENGTH": a piece of the document, 'm' when more follows, 'l' for the last.
        std::string rest = packet.substr(features.size());
        size_t colon = rest.find(':');
        if (colon == std::string::npos || rest.substr(0, colon) != "target.xml") return "E00";
        uint32_t offset = 0, length = 0;
        if (!parseAddressLength(rest.substr(colon + 1), offset, length)) return "E00";
        const std::string xml = targetDescriptionXml();
        if (offset >= xml.size()) return "l";
        std::string piece = xml.substr(offset, length);
        return (offset + piece.size() < xml.size() ? "m" : "l") + piece;
    }
    return "";
}

std::string GdbSession::monitor(const std::string& command)
{
    if (command == "limits") {
        return "breakpoints: " + std::to_string(core_.breakpointCount()) + " of " +
               std::to_string(DebugCore::kMaxBreakpoints) +
               " in use\nwatchpoints: " + std::to_string(core_.watchpointCount()) + " of " +
               std::to_string(DebugCore::kMaxWatchpoints) +
               " in use\n(for gdb: set remote hardware-breakpoint-limit " +
               std::to_string(DebugCore::kMaxBreakpoints) +
               ", set remote hardware-watchpoint-limit " +
               std::to_string(DebugCore::kMaxWatchpoints) + ")\n";
    }
    return "boardsim knows one monitor command: limits (breakpoints and watchpoints in use and "
           "how many the core has)\n";
}

GdbSession::Outcome GdbSession::resume(const std::string& args, Action action)
{
    Outcome out;
    if (!args.empty()) {
        uint32_t address = 0;
        if (!parseHexNumber(args, address)) {
            out.payload = kError;
            return out;
        }
        core_.setReg(kPcRegister, address);
    }
    out.reply = false;
    out.action = action;
    return out;
}

GdbSession::Outcome GdbSession::vCont(const std::string& args)
{
    // "ACTION[:THREAD];...": the first action is the one for the only thread.
    std::string first = args.substr(0, args.find(';'));
    first = first.substr(0, first.find(':'));
    if (first == "c" || (!first.empty() && first[0] == 'C')) return resume("", Action::Continue);
    if (first == "s" || (!first.empty() && first[0] == 'S')) return resume("", Action::Step);
    Outcome out;
    out.payload = kError;
    return out;
}

}  // namespace gdbremote
