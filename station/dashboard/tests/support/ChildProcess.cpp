#include "station/dashboard/tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// How long a program may take over ending before it is killed.
constexpr int kGraceMs = 5000;

}  // namespace

std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool ChildProcess::Start(const std::vector<std::string>& args, const std::string& folder,
                         const std::string& errorFile, std::string* error)
{
    const std::string program = FindProgram(args.at(0));
    if (program.empty()) {
        *error = args[0] + " is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        if (!errorFile.empty()) {
            const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
        }
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv[0] = const_cast<char*>(program.c_str());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (pid_ < 0) {
        ::close(pipeEnds[0]);
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    ::setpgid(pid_, pid_);  // also here: the group exists before Stop() may signal it
    out_ = pipeEnds[0];
    return true;
}

bool ChildProcess::ReadLine(std::string* line, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if (out_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

bool ChildProcess::AwaitEnd(int timeoutMs)
{
    // A descriptor that becomes readable when the child ends.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (ended < 0) return false;
    pollfd p{ended, POLLIN, 0};
    const bool done = ::poll(&p, 1, timeoutMs) > 0;
    ::close(ended);
    return done;
}

int ChildProcess::Reap(bool* ended)
{
    int status = 0;
    *ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!*ended) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // What the program started itself (a browser's helpers) goes with it.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) return -1;
    AwaitEnd(static_cast<int>(timeout.count()));
    bool ended = false;
    const int status = Reap(&ended);
    return ended ? status : -1;
}

int ChildProcess::Stop()
{
    if (pid_ <= 0) return -1;
    ::kill(-pid_, SIGTERM);
    AwaitEnd(kGraceMs);
    bool ended = false;
    return Reap(&ended);
}
