#include "BoardsimOptions.h"

#include <cstdlib>

namespace boardsim {

bool parseOptions(const std::vector<std::string> &args, BoardsimOptions &out, std::string &error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto value = [&](std::string &field) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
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
        } else if (takeAnalogOption(args, i, out.analog, error)) {
            if (!error.empty()) return false;
        } else if (takeLineFaultOption(args, i, out.lineFaults, error)) {
            if (!error.empty()) return false;
        } else if (a == "--gdb") {
            std::string port;
            if (!value(port)) return false;
            char *end = nullptr;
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
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (out.gdbWait && out.gdbPort < 0) {
        error = "--gdb-wait needs --gdb PORT";
        return false;
    }
    return true;
}

std::string usage(const std::string &defaultImage) {
    return "Usage: boardsim --link PATH [--image ELF] [--flash FILE] [--sram-dump FILE] [--paced]\n"
           "                [--analog FILE] [--watch] [--line-faults LIST] [--gdb PORT [--gdb-wait]]\n"
           "\n"
           "Runs a firmware image on the emulated evaluation board until SIGINT or SIGTERM.\n"
           "\n"
           "  --link PATH       create a pseudo-terminal for the board's UART and a symbolic\n"
           "                    link to it at PATH (an existing link there is replaced); open\n"
           "                    PATH like any serial device. Without it the UART is not\n"
           "                    connected.\n"
           "  --image ELF       firmware image to run (default: the loader agent,\n"
           "                    " + defaultImage + ")\n"
           "  --flash FILE      keep the 16 MiB flash in FILE across runs: byte k of FILE is\n"
           "                    flash address k; a missing FILE is created erased (all FF)\n"
           "  --sram-dump FILE  write the 16 MiB SRAM to FILE at the end: byte k of FILE is\n"
           "                    address 0x10000000 + k\n"
           "  --paced           move UART bytes at the line rate, 57600 baud 8N1 (10 bit times\n"
           "                    a byte), in both directions\n"
           + std::string(kAnalogHelp) + std::string(kLineFaultHelp) +
           "  --gdb PORT        serve a debugger (gdb-multiarch: target remote :PORT) on\n"
           "                    127.0.0.1:PORT; 0 takes a free port, shown on standard error\n"
           "  --gdb-wait        hold the core at reset until the debugger lets it run\n"
           "  --help            show this text\n"
           "\n"
           "A firmware fault (unmapped or misaligned access, an instruction that cannot execute)\n"
           "is reported on standard error with the PC and the address; the board then stops\n"
           "answering (with --gdb: the core stops and the debugger is told). Exit status: 0\n"
           "after SIGINT or SIGTERM, 1 when the board cannot be set up, 2 for a bad command line.\n";
}

}  // namespace boardsim
