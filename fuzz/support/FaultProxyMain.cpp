// fault-proxy: the fault proxy as a program, for trying a damaged frame by hand.
//   fault-proxy --board BOARDSIM_LINK --link HOST_LINK FAULT...
// It runs until SIGINT or SIGTERM, then says which faults it applied.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support/FaultProxy.h"

namespace {
const char* const USAGE =
    "usage: fault-proxy --board BOARDSIM_LINK --link HOST_LINK FAULT...\n"
    "  FAULT  C#N@OFFSET=HEX        byte OFFSET of the N-th frame starting with C becomes HEX\n"
    "         C#N@OFFSET+           that byte goes out twice\n"
    "         C#N@OFFSET~OFFSET2:HEX  HEX added at OFFSET, subtracted at OFFSET2 (the 8-bit sum "
    "holds)\n"
    "         a trailing ! puts a checked frame's CRC right again after the damage\n";
}  // namespace

int main(int argc, char** argv)
{
    std::string board, link, error;
    std::vector<faultproxy::Fault> faults;
    std::vector<std::string> texts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--board" || a == "--link") && i + 1 < argc) {
            (a == "--board" ? board : link) = argv[++i];
        } else if (a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        } else {
            faultproxy::Fault f{};
            if (!faultproxy::ParseFault(a, &f, &error)) {
                std::fprintf(stderr, "fault-proxy: %s\n%s", error.c_str(), USAGE);
                return 2;
            }
            faults.push_back(f);
            texts.push_back(a);
        }
    }
    if (board.empty() || link.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the copying thread inherits the mask

    faultproxy::FaultProxy proxy(board, faults);
    if (!proxy.start(link, &error)) {
        std::fprintf(stderr, "fault-proxy: %s\n", error.c_str());
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    const std::vector<bool> applied = proxy.applied();
    proxy.stop();
    for (size_t i = 0; i < applied.size(); ++i)
        std::printf("%s %s\n", texts[i].c_str(), applied[i] ? "applied" : "not reached");
    return 0;
}
