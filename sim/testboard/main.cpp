// testboard --link PATH [--script FILE] [--verbose]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Board.h"
#include "Script.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

int Usage()
{
    std::fputs("usage: testboard --link PATH [--script FILE] [--verbose]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    testboard::BoardOptions options;
    std::string scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--link" && i + 1 < argc)
            options.linkPath = argv[++i];
        else if (arg == "--script" && i + 1 < argc)
            scriptPath = argv[++i];
        else if (arg == "--verbose")
            options.verbose = true;
        else
            return Usage();
    }
    if (options.linkPath.empty()) return Usage();

    if (scriptPath.empty()) {
        options.script = testboard::DefaultScript();
    } else {
        std::ifstream in(scriptPath, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "testboard: cannot read %s: %s\n", scriptPath.c_str(), std::strerror(errno));
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        if (!testboard::ParseScript(text.str(), options.script, error)) {
            std::fprintf(stderr, "testboard: %s: %s\n", scriptPath.c_str(), error.c_str());
            return 2;
        }
    }

    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    return testboard::Serve(options, g_stop);
}
