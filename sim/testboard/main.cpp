// testboard --link PATH [--script FILE] [--verbose]: the simulated board under test.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/common/CommandLine.h"
#include "sim/testboard/Script.h"
#include "sim/testboard/TestBoard.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

const char kHelp[] =
    "Usage: testboard --link PATH [--script FILE] [--verbose]\n"
    "\n"
    "The simulated board under test that answers the station Benchmate on a pseudo-terminal:\n"
    "each command gets the heartbeat byte and, after a delay, the reply the script sets. Runs\n"
    "until SIGINT, SIGTERM or SIGHUP. Options take their value as the next argument or after\n"
    "'='.\n"
    "\n"
    "  --link PATH    create a pseudo-terminal and a symbolic link to it at PATH (an old link\n"
    "                 there is replaced; any other file there is an error); point the station\n"
    "                 at PATH. The link is removed when testboard ends.\n"
    "  --script FILE  what the board answers, one behaviour per line (see\n"
    "                 sim/testboard/README.md); without it every test passes after 200 ms\n"
    "  --verbose      one line per exchange on standard error\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 after a stop signal; 1 when the terminal or the link cannot be made; 2 for\n"
    "a bad command line or a script it cannot read.\n";

bool ReadScript(const std::string& path, testboard::Script& script, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!testboard::ParseScript(text.str(), script, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    testboard::BoardOptions options;
    std::string scriptPath, error;
    bool help = false, version = false;
    std::vector<std::string> args;
    if (!simcli::splitOptionValues(std::vector<std::string>(argv + 1, argv + argc),
                                   {"--verbose", "--help", "-h", "--version"}, args, error))
        return simcli::usageError("testboard", error);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& field) {
            if (i + 1 >= args.size() || args[i + 1].empty() ||
                args[i + 1].compare(0, 2, "--") == 0) {
                error = arg + " needs a value";
                return false;
            }
            field = args[++i];
            return true;
        };
        if (arg == "--link") {
            if (!value(options.linkPath)) return simcli::usageError("testboard", error);
        } else if (arg == "--script") {
            if (!value(scriptPath)) return simcli::usageError("testboard", error);
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else {
            return simcli::usageError("testboard", "unknown option " + arg);
        }
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (version) {
        std::puts(simcli::versionLine("testboard").c_str());
        return 0;
    }
    if (options.linkPath.empty()) return simcli::usageError("testboard", "--link PATH is needed");

    if (scriptPath.empty()) {
        options.script = testboard::DefaultScript();
    } else if (!ReadScript(scriptPath, options.script, error)) {
        std::fprintf(stderr, "testboard: %s\n", error.c_str());
        return simcli::kUsageStatus;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    return testboard::Serve(options, g_stop);
}
