#include "station/tests/support/CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

[[noreturn]] void Exec(const std::string& executable, const std::vector<std::string>& args,
                       const std::string& directory)
{
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

CliProcess::CliProcess(const std::string& executable, const std::vector<std::string>& args,
                       const std::string& directory, bool terminal)
{
    if (terminal) {
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 200;
        pid_ = forkpty(&outFd_, nullptr, nullptr, &size);
        if (pid_ == 0) Exec(executable, args, directory);
        return;
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        Exec(executable, args, directory);
    }
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

CliProcess::~CliProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool CliProcess::Pump(int timeoutMs)
{
    pollfd fds[2];
    int n = 0;
    if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    if (n == 0) return false;
    if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            (fds[i].fd == errFd_ ? err_ : out_).append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // The end of the output (a terminal whose last user has gone reads EIO).
            int& fd = fds[i].fd == errFd_ ? errFd_ : outFd_;
            close(fd);
            fd = -1;
        }
    }
    return true;
}

bool CliProcess::WaitFor(const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t at = out_.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !Pump(static_cast<int>(left))) return false;
    }
}

void CliProcess::Type(const std::string& text)
{
    if (outFd_ < 0) return;
    [[maybe_unused]] const ssize_t n = write(outFd_, text.data(), text.size());
}

int CliProcess::Finish(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
            .count();
    };
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (left() <= 0) return -1;
        // Reading keeps the output flowing while the process finishes.
        if (!Pump(static_cast<int>(std::min<long long>(left(), 50))))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // What is still in the pipes or on the terminal; a process the program started and left
    // running may hold them open, so this is bounded too.
    const auto drained = Clock::now() + std::chrono::seconds(2);
    while ((outFd_ >= 0 || errFd_ >= 0) && Clock::now() < drained) Pump(50);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
