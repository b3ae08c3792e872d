#include "sim/boardsim/BoardsimOptions.h"

#include <cstdlib>

#include "sim/common/CommandLine.h"

namespace boardsim {

bool parseOptions(const std::vector<std::string>& given, BoardsimOptions& out, std::string& error)
{
    std::vector<std::string> args;
    if (!simcli::splitOptionValues(
            given, {"--paced", "--watch", "--gdb-wait", "--help", "-h", "--version"}, args, error))
        return false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& field) {
            if (i + 1 >= args.size() || args[i + 1].empty() ||
                args[i + 1].compare(0, 2, "--") == 0) {
                error = a + " needs a value";
                return false;
            }
            field = args[++i];
            return true;
        };
        if (a == "--link") {
            if (!value(out.link)) return false;
        } else if (a == "--image") {
            if (!value(out.image)) return false;
        } else if (a == "--flash") {
            if (!value(out.flash)) return false;
        } else if (a == "--sram-dump") {
            if (!value(out.sramDump)) return false;
        } else if (takeAnalogOption(args, i, out.analog, error) ||
                   takeLineFaultOption(args, i, out.lineFaults, error)) {
            if (!error.empty()) return false;
        } else if (takeBoardTimeOption(args, i, out.boardTime, error)) {
            if (!error.empty()) return false;
        } else if (a == "--gdb") {
            std::string port;
            if (!value(port)) return false;
            char* end = nullptr;
            long n = std::strtol(port.c_str(), &end, 10);
            if (*end != '\0' || n < 0 || n > 65535) {
                error = "--gdb needs a port number from 0 to 65535, not " + port;
                return false;
            }
            out.gdbPort = static_cast<int>(n);
        } else if (a == "--gdb-wait") {
            out.gdbWait = true;
        } else if (a == "--paced") {
            out.paced = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version") {
            out.version = true;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (out.boardTime.given && !out.paced) {
        error = "--cpu-time, --flash-timing and --line-latency need --paced";
        return false;
    }
    if (out.gdbWait && out.gdbPort < 0) {
        error = "--gdb-wait needs --gdb PORT";
        return false;
    }
    if (!out.help && !out.version && out.link.empty() && !out.analog.watch && out.gdbPort < 0) {
        error = "nothing is connected to the board: give --link PATH (or --watch, or --gdb PORT)";
        return false;
    }
    return true;
}

std::string usage(const std::string& defaultImage)
{
    return "Usage: boardsim --link PATH [--image ELF] [--flash FILE] [--sram-dump FILE]\n"
           "                [--paced [--cpu-time cpi=N|none] [--flash-timing LIST|none]\n"
           "                 [--line-latency D]]\n"
           "                [--analog FILE] [--watch] [--line-faults LIST] [--gdb PORT "
           "[--gdb-wait]]\n"
           "       boardsim --image ELF --watch [--analog FILE]\n"
           "\n"
           "Runs a firmware image on the emulated evaluation board until SIGINT, SIGTERM, SIGHUP\n"
           "or SIGQUIT. Options take their value as the next argument or after '='.\n"
           "\n"
           "  --link PATH       create a pseudo-terminal for the board's UART and a symbolic\n"
           "                    link to it at PATH (a stale link there is replaced; a link\n"
           "                    that a running boardsim serves is refused); open PATH like any\n"
           "                    serial device. The link is removed when boardsim ends.\n"
           "  --image ELF       firmware image to run (default: the loader agent,\n"
           "                    " +
           defaultImage +
           ")\n"
           "  --flash FILE      keep the 16 MiB flash in FILE across runs: byte k of FILE is\n"
           "                    flash address k; a missing FILE is created erased (all FF).\n"
           "                    The file is locked while boardsim runs.\n"
           "  --sram-dump FILE  write the 16 MiB SRAM to FILE at the end: byte k of FILE is\n"
           "                    address 0x10000000 + k\n"
           "  --paced           the board in time: UART bytes at the line rate, in both\n"
           "                    directions (the rate the firmware programs into the UART:\n"
           "                    57600 baud at start; baud value 11, 5, 2: 115200, 230400,\n"
           "                    460800; 8N1, 10 bit times a byte), the core's instructions\n"
           "                    and the flash part's busy times\n" +
           std::string(kBoardTimeHelp) + std::string(kAnalogHelp) + std::string(kLineFaultHelp) +
           "  --gdb PORT        serve a debugger (gdb-multiarch: target remote :PORT) on\n"
           "                    127.0.0.1:PORT; 0 takes a free port, shown on standard error\n"
           "  --gdb-wait        hold the core at reset until the debugger lets it run\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "\n"
           "A firmware fault (unmapped or misaligned access, an instruction that cannot execute)\n"
           "is reported on standard error with the PC and the address; the board then stops\n"
           "answering (with --gdb: the core stops and the debugger is told). Exit status: 0\n"
           "after SIGINT, SIGTERM, SIGHUP or SIGQUIT; 1 when the board cannot be set up (link,\n"
           "flash file, debugger port) or its flash file is cut short underneath it; 2 for a bad\n"
           "command line or an input file (image, analog inputs) it cannot read.\n";
}

}  // namespace boardsim
