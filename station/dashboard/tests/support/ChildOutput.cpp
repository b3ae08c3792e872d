#include "station/dashboard/tests/support/ChildOutput.h"

namespace {

bool WholeLineWith(const std::string& out, const std::string& marker, std::string* line)
{
    const size_t at = out.find(marker);
    if (at == std::string::npos) return false;
    const size_t end = out.find('\n', at);
    if (end == std::string::npos) return false;
    const size_t newline = out.rfind('\n', at);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    *line = out.substr(begin, end - begin);
    return true;
}

}  // namespace

std::string LineWith(testsupport::ChildProcess& child, const std::string& marker,
                     std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (!WholeLineWith(child.Output(), marker, &line)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !child.ReadSome(static_cast<int>(left.count())))
            return WholeLineWith(child.Output(), marker, &line) ? line : "";
    }
    return line;
}
