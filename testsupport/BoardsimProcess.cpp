#include "testsupport/BoardsimProcess.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testsupport/Files.h"
#include "testsupport/Wait.h"

namespace testsupport {

BoardsimProcess::BoardsimProcess(const TempFolder& dir, std::vector<std::string> args)
    : link_(dir.File("com1")), stderr_(dir.File("stderr.txt"))
{
    args.insert(args.begin(), {BOARDSIM_PROGRAM, "--link", link_});
    ChildSetup setup;
    setup.err = stderr_;
    child_ = ChildProcess(args, setup);
    pid_ = child_.Pid();
    WaitUntil([this] { return linked() || !child_.Running(); }, std::chrono::seconds(5));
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

ProgramRun RunBoardsim(std::vector<std::string> args)
{
    args.insert(args.begin(), BOARDSIM_PROGRAM);
    return RunProgram(args, std::chrono::seconds(10));
}

namespace {

// The states of the threads of a process (R running, S asleep, ...) and the CPU time they have
// used (nanoseconds, /proc/.../schedstat).
struct ThreadTimes {
    bool allAsleep = true;
    long long cpuNs = 0;
};

ThreadTimes ThreadsOf(pid_t pid)
{
    ThreadTimes times;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return {false, 0};
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + e->d_name;
        const std::string stat = ReadText(task + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S')
            times.allAsleep = false;
        long long ns = 0;
        std::istringstream(ReadText(task + "/schedstat")) >> ns;
        times.cpuNs += ns;
    }
    closedir(dir);
    return times;
}

}  // namespace

bool BoardsimProcess::idleOver(std::chrono::milliseconds window) const
{
    const ThreadTimes before = ThreadsOf(pid_);
    const auto start = std::chrono::steady_clock::now();
    if (!before.allAsleep) return false;
    std::this_thread::sleep_for(window);  // the span measured; its length is taken, not assumed
    const ThreadTimes after = ThreadsOf(pid_);
    const auto elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    return after.allAsleep && (after.cpuNs - before.cpuNs) * 100 < elapsedNs * 6;
}

}  // namespace testsupport
