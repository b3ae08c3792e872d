#include "sim/common/CommandLine.h"

#include <cstdio>

namespace simcli {

bool splitOptionValues(const std::vector<std::string>& args, const std::set<std::string>& flags,
                       std::vector<std::string>& out, std::string& error)
{
    out.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-') {
            error = "unexpected argument '" + a + "'";
            return false;
        }
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            const std::string name = a.substr(0, eq);
            if (flags.count(name)) {
                error = name + " takes no value";
                return false;
            }
            out.push_back(name);
            out.push_back(a.substr(eq + 1));
            continue;
        }
        out.push_back(a);
        // The next argument is this option's value unless the option is a flag (or the next
        // is an option itself: then the value is missing).
        if (!flags.count(a) && i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0)
            out.push_back(args[++i]);
    }
    return true;
}

int usageError(const char* program, const std::string& error)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", program, error.c_str(),
                 program);
    return kUsageStatus;
}

std::string versionLine(const char* program)
{
    return std::string(program) + " " + BOARDTOOLS_VERSION;
}

}  // namespace simcli
