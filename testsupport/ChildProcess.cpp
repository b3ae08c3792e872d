#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "testsupport/Wait.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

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

void CloseBoth(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) ::close(fds[i]);
}

// The test's ends are closed on exec: no other child started meanwhile keeps a pipe open.
bool OpenPipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

// In the child: the streams as the set-up says.
void ConnectStreams(const ChildSetup& setup, int outPipe[2], int errPipe[2])
{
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
        dup2(outPipe[1], 1);
        if (setup.errorsApart)
            dup2(errPipe[1], 2);
        else if (setup.captureErrors)
            dup2(outPipe[1], 2);
    }
    CloseBoth(outPipe);
    CloseBoth(errPipe);
}

ChildEnd EndOf(int status, const rusage& usage)
{
    ChildEnd end;
    if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    end.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    end.peakResidentKiB = usage.ru_maxrss;
    return end;
}

}  // namespace

ChildSetup CommandLineSetup(const std::string& directory, bool terminal)
{
    ChildSetup setup;
    setup.directory = directory;
    setup.terminal = terminal;
    if (!terminal) {
        setup.in = "/dev/null";
        setup.capture = true;
        setup.errorsApart = true;
    }
    return setup;
}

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
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    int terminal = -1, terminalChild = -1;
    if (setup.terminal) {
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 200;
        if (openpty(&terminal, &terminalChild, nullptr, nullptr, &size) != 0) return;
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(terminalChild, F_SETFD, FD_CLOEXEC);
    } else if (setup.capture) {
        if (!OpenPipe(outPipe)) return;
        if (setup.errorsApart && !OpenPipe(errPipe)) {
            CloseBoth(outPipe);
            return;
        }
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (setup.terminal) {
            ::close(terminal);
            // A session of its own with the terminal as its controlling one, on 0, 1 and 2.
            if (login_tty(terminalChild) != 0) _exit(127);
        } else {
            ConnectStreams(setup, outPipe, errPipe);
        }
        if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(126);
        SetEnvironment(setup.environment);
        if (setup.prepare && !setup.prepare()) _exit(126);
        run();
        _exit(127);
    }
    if (setup.terminal) {
        ::close(terminalChild);
        terminal_ = true;
        out_ = terminal;
    } else {
        if (outPipe[1] >= 0) ::close(outPipe[1]);
        if (errPipe[1] >= 0) ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    if (pid_ < 0) CloseOutput();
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
        err_ = std::exchange(other.err_, -1);
        terminal_ = std::exchange(other.terminal_, false);
        output_ = std::move(other.output_);
        errors_ = std::move(other.errors_);
        found_ = std::exchange(other.found_, 0);
    }
    return *this;
}

void ChildProcess::Reaped(const ChildEnd& end)
{
    pid_ = -1;
    ended_ = true;
    end_ = end;
}

bool ChildProcess::Running()
{
    if (pid_ <= 0) return false;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) Reaped(EndOf(status, usage));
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
        struct rusage usage {};
        pid_t got;
        do got = wait4(pid_, &status, 0, &usage);
        while (got < 0 && errno == EINTR);
        if (got == pid_)
            Reaped(EndOf(status, usage));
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
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {out_, err_})
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    if (n == 0) return false;
    int ready;
    do ready = poll(fds, n, timeoutMs);  // a signal to the test is no end of the wait
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    bool got = false;
    for (nfds_t i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const bool errors = fds[i].fd == err_;
        char buffer[4096];
        ssize_t count;
        do count = ::read(fds[i].fd, buffer, sizeof buffer);
        while (count < 0 && errno == EINTR);
        if (count > 0) {
            (errors ? errors_ : output_).append(buffer, static_cast<size_t>(count));
            got = true;
        } else {
            // The child closed its end (a terminal whose last user has gone reads EIO).
            int& fd = errors ? err_ : out_;
            ::close(fd);
            fd = -1;
        }
    }
    return got || OutputOpen();
}

const std::string& ChildProcess::ReadAll()
{
    while (ReadSome(-1)) {}
    return output_;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const size_t at = output_.find(text, found_);
        if (at != std::string::npos) {
            found_ = at + text.size();
            return true;
        }
        const std::chrono::milliseconds left = Left(deadline);
        if (left.count() == 0 || !OutputOpen()) return false;
        ReadSome(static_cast<int>(left.count()));
    }
}

void ChildProcess::Type(const std::string& text)
{
    if (!terminal_ || out_ < 0) return;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(out_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

int ChildProcess::Finish(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Running()) {
        const std::chrono::milliseconds left = Left(deadline);
        if (left.count() == 0) return -1;
        // Reading keeps the output flowing while the child finishes.
        if (OutputOpen())
            ReadSome(static_cast<int>(std::min<long long>(left.count(), 50)));
        else if (!WaitFor(left))
            return -1;
    }
    const auto drained = Clock::now() + std::chrono::seconds(2);
    while (OutputOpen() && Left(drained).count() > 0)
        ReadSome(static_cast<int>(Left(drained).count()));
    return Wait().ShellStatus();
}

void ChildProcess::CloseOutput()
{
    for (int* fd : {&out_, &err_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

ProgramRun RunProgram(const std::vector<std::string>& args, std::chrono::milliseconds limit)
{
    ChildSetup setup;
    setup.in = "/dev/null";
    setup.capture = true;
    ChildProcess child(args, setup);
    if (child.Finish(limit) < 0 && child.Running()) {
        child.Signal(SIGTERM);
        if (child.Finish(std::chrono::seconds(2)) < 0) child.Stop(SIGKILL);
    }
    return {child.Wait(), child.Output()};
}

}  // namespace testsupport
