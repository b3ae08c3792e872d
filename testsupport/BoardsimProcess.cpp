#include "testsupport/BoardsimProcess.h"

#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testsupport/Files.h"

namespace testsupport {

BoardsimProcess::BoardsimProcess(const TempFolder& dir, std::vector<std::string> args)
    : link_(dir.File("com1")), stderr_(dir.File("stderr.txt"))
{
    args.insert(args.begin(), {BOARDSIM_PROGRAM, "--link", link_});
    ChildSetup setup;
    setup.err = stderr_;
    child_ = ChildProcess(args, setup);
    pid_ = child_.Pid();
    for (int i = 0; i < 500 && !linked() && child_.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool BoardsimProcess::linked() const
{
    struct stat st;
    return stat(link_.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string BoardsimProcess::errors() const { return ReadText(stderr_); }

int BoardsimProcess::stop(int sig) { return child_.Stop(sig).code; }

std::optional<int> BoardsimProcess::ended(std::chrono::milliseconds limit)
{
    const std::optional<ChildEnd> end = child_.WaitFor(limit);
    if (!end) return std::nullopt;
    return end->code;
}

void BoardsimProcess::freeze() { child_.Signal(SIGSTOP); }
void BoardsimProcess::thaw() { child_.Signal(SIGCONT); }

long BoardsimProcess::residentKiB() const
{
    std::istringstream in(ReadText("/proc/" + std::to_string(pid()) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

long BoardsimProcess::cpuTicks() const
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid()) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

ProgramRun RunBoardsim(std::vector<std::string> args)
{
    args.insert(args.begin(), BOARDSIM_PROGRAM);
    return RunProgram(args, std::chrono::seconds(10));
}

}  // namespace testsupport
