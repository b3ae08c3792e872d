#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "testsupport/Wait.h"

namespace testsupport {

namespace {

// In the child: the file on descriptor fd, or the child ends with 127.
void OpenOnto(const std::string& path, int flags, int fd)
{
    const int opened = ::open(path.c_str(), flags, 0644);
    if (opened < 0 || dup2(opened, fd) < 0) _exit(127);
    if (opened != fd) ::close(opened);
}

void SetEnvironment(const std::vector<std::string>& changes)
{
    for (const std::string& change : changes) {
        const size_t eq = change.find('=');
        if (eq == std::string::npos)
            unsetenv(change.c_str());
        else
            setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ChildSetup& setup)
{
    // Made before the fork: a child of a test with threads must not allocate.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Start(
        [&argv] {
            execvp(argv[0], argv.data());
            _exit(127);
        },
        setup);
}

ChildProcess ChildProcess::Fork(const std::function<int()>& body, const ChildSetup& setup)
{
    ChildProcess child;
    child.Start([&body] { _exit(body()); }, setup);
    return child;
}

void ChildProcess::Start(const std::function<void()>& run, const ChildSetup& setup)
{
    int pipeFds[2] = {-1, -1};
    if (setup.capture && pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        if (!setup.in.empty()) OpenOnto(setup.in, O_RDONLY, 0);
        const int outFlags = O_WRONLY | O_CREAT | (setup.appendOutput ? O_APPEND : O_TRUNC);
        if (!setup.out.empty()) OpenOnto(setup.out, outFlags, 1);
        if (!setup.err.empty()) {
            if (setup.err == setup.out)
                dup2(1, 2);
            else
                OpenOnto(setup.err, outFlags, 2);
        }
        if (setup.capture) {
            dup2(pipeFds[1], 1);
            if (setup.captureErrors) dup2(pipeFds[1], 2);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        SetEnvironment(setup.environment);
        if (setup.prepare && !setup.prepare()) _exit(126);
        run();
        _exit(127);
    }
    if (setup.capture) {
        ::close(pipeFds[1]);
        if (pid_ > 0)
            out_ = pipeFds[0];
        else
            ::close(pipeFds[0]);
    }
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
    CloseOutput();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        Release();
        pid_ = std::exchange(other.pid_, -1);
        ended_ = std::exchange(other.ended_, false);
        end_ = other.end_;
        out_ = std::exchange(other.out_, -1);
        output_ = std::move(other.output_);
    }
    return *this;
}

void ChildProcess::Reaped(int status)
{
    pid_ = -1;
    ended_ = true;
    if (WIFEXITED(status)) end_ = {WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) end_ = {-1, WTERMSIG(status)};
}

bool ChildProcess::Running()
{
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) Reaped(status);
    return pid_ > 0;
}

void ChildProcess::Signal(int sig)
{
    if (pid_ > 0) kill(pid_, sig);
}

ChildEnd ChildProcess::Wait()
{
    if (pid_ > 0) {
        int status = 0;
        pid_t got;
        do got = waitpid(pid_, &status, 0);
        while (got < 0 && errno == EINTR);
        if (got == pid_)
            Reaped(status);
        else
            pid_ = -1;
    }
    return end_;
}

std::optional<ChildEnd> ChildProcess::WaitFor(std::chrono::milliseconds limit)
{
    if (!WaitUntil([this] { return !Running(); }, limit)) return std::nullopt;
    return end_;
}

ChildEnd ChildProcess::Stop(int sig)
{
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
        kill(pid_, sig);
    }
    return Wait();
}

bool ChildProcess::ReadSome(int timeoutMs)
{
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    int ready;
    do ready = poll(&p, 1, timeoutMs);  // a signal to the test is no end of the wait
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t n;
    do n = ::read(out_, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        CloseOutput();  // the child closed its end
        return false;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return true;
}

const std::string& ChildProcess::ReadAll()
{
    while (ReadSome(-1)) {}
    return output_;
}

void ChildProcess::CloseOutput()
{
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

ProgramRun RunProgram(const std::vector<std::string>& args, std::chrono::milliseconds limit)
{
    ChildSetup setup;
    setup.in = "/dev/null";
    setup.capture = true;
    ChildProcess child(args, setup);
    const auto end = std::chrono::steady_clock::now() + limit;
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
    };
    while (child.OutputOpen() && left().count() > 0)
        child.ReadSome(static_cast<int>(left().count()));
    if (!child.WaitFor(std::max(left(), std::chrono::milliseconds(0)))) {
        child.Signal(SIGTERM);
        if (!child.WaitFor(std::chrono::seconds(2))) child.Signal(SIGKILL);
    }
    child.ReadAll();
    return {child.Wait(), child.Output()};
}

}  // namespace testsupport
