// boardsim as a child process for end-to-end tests, and a raw client of its pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using Bytes = std::vector<uint8_t>;

// A fresh directory under /tmp, removed with its files at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/boardsim-e2e-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Bytes readBytes(const std::string& path, size_t offset, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes out(count);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    out.resize(static_cast<size_t>(in.gcount()));
    return out;
}

// Starts a program (args[0], a path) as a child with its standard error in errFile.
inline pid_t spawnWithStderr(std::vector<std::string> args, const std::string& errFile)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

class BoardsimProcess {
public:
    // Starts boardsim with these arguments (after --link DIR/com1); stderr goes to a file.
    explicit BoardsimProcess(const TempDir& dir, std::vector<std::string> args = {})
        : link_(dir.file("com1")), stderr_(dir.file("stderr.txt"))
    {
        args.insert(args.begin(), {BOARDSIM_PROGRAM, "--link", link_});
        pid_ = spawnWithStderr(std::move(args), stderr_);
        // Ready once the link exists.
        for (int i = 0; i < 500 && !linked(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~BoardsimProcess()
    {
        if (pid_ > 0) stop(SIGKILL);
    }

    // The link exists and leads to a device.
    bool linked() const
    {
        struct stat st;
        return stat(link_.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }
    const std::string& link() const { return link_; }
    pid_t pid() const { return pid_; }
    std::string errors() const { return readText(stderr_); }

    // Sends the signal and returns the exit status (-1: killed by a signal or not started).
    int stop(int sig = SIGTERM)
    {
        if (pid_ <= 0) return -1;
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Resident memory, in KiB.
    long residentKiB() const
    {
        std::istringstream in(readText("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

    // User plus system CPU time used so far, in clock ticks.
    long cpuTicks() const
    {
        std::string stat = readText("/proc/" + std::to_string(pid_) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        return utime + stime;
    }

private:
    std::string link_;
    std::string stderr_;
    pid_t pid_ = -1;
};

// The desktop side of the line: the link opened raw, bytes with a time-out.
class PtyClient {
public:
    explicit PtyClient(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            termios tio{};
            tcgetattr(fd_, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~PtyClient() { close(); }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool ok() const { return fd_ >= 0; }

    void send(const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Sends what the line takes within timeoutMs; the count, or -1.
    ssize_t sendSome(const Bytes& bytes, int timeoutMs)
    {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return -1;
        const int flags = fcntl(fd_, F_GETFL);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        fcntl(fd_, F_SETFL, flags);
        return n;
    }
    // Up to count bytes, giving up after timeoutMs of silence.
    Bytes receive(size_t count, int timeoutMs = 2000)
    {
        Bytes out;
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) break;
            uint8_t buffer[4096];
            ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0) break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    Bytes exchange(const Bytes& bytes, size_t answerBytes, int timeoutMs = 2000)
    {
        send(bytes);
        return receive(answerBytes, timeoutMs);
    }

private:
    int fd_ = -1;
};

}  // namespace e2e
