// For the debugger port's end-to-end tests: boardsim's debugger port number, gdb-multiarch in
// batch mode with its output read as it comes, and a raw TCP client of the port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/BoardsimProcess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

// "$payload#cs" with its right checksum.
inline std::string rspPacket(const std::string& payload)
{
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<unsigned char>(c);
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02x", sum & 0xFF);
    return "$" + payload + "#" + cs;
}

// The start of a gdb command file: the image's symbols, then the target at port.
inline std::string gdbHeader(const std::string& image, int port)
{
    return "set pagination off\nset confirm off\nfile " + image +
           "\ntarget remote 127.0.0.1:" + std::to_string(port) + "\n";
}

// The port boardsim --gdb 0 took, from its standard error; 0 if it says none within 10 s.
inline int debuggerPort(const testsupport::BoardsimProcess& board)
{
    const std::string key = "debugger port 127.0.0.1:";
    int port = 0;
    testsupport::WaitUntil([&] {
        const std::string text = board.errors();
        const size_t at = text.find(key);
        if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
        port = std::atoi(text.c_str() + at + key.size());
        return true;
    });
    return port;
}

// gdb-multiarch -batch running a command file; its standard output and error in one stream.
class GdbBatch {
public:
    GdbBatch(const testsupport::TempFolder& dir, const std::string& commands)
    {
        const std::string script = dir.WriteFile("commands.gdb", commands);
        testsupport::ChildSetup setup;
        setup.capture = true;
        gdb_ = testsupport::ChildProcess({GDB_MULTIARCH, "-nx", "-batch", "-x", script}, setup);
    }

    // Reads until the output holds text after the first `after` (true), or timeoutMs pass, or
    // gdb ends (false).
    bool waitFor(const std::string& text, int timeoutMs = 20000, const std::string& after = "")
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto found = [&] {
            const std::string& output = gdb_.Output();
            size_t from = after.empty() ? 0 : output.find(after);
            return from != std::string::npos && output.find(text, from) != std::string::npos;
        };
        while (!found()) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !gdb_.ReadSome(left)) return false;
        }
        return true;
    }
    // Waits for gdb to end; its exit status (-1: killed, not started, or not ended in time).
    int finish(int timeoutMs = 20000)
    {
        while (gdb_.ReadSome(timeoutMs)) {}
        const std::optional<testsupport::ChildEnd> end =
            gdb_.WaitFor(std::chrono::milliseconds(timeoutMs));
        return end ? end->code : -1;
    }
    // Ctrl-C at gdb's terminal: gdb asks the target to stop.
    void interrupt() { gdb_.Signal(SIGINT); }
    const std::string& output() const { return gdb_.Output(); }
    // What follows the first marker, up to the next "@@" marker.
    std::string section(const std::string& marker) const
    {
        const std::string& output = gdb_.Output();
        size_t at = output.find(marker);
        if (at == std::string::npos) return {};
        at += marker.size();
        size_t end = output.find("@@", at);
        return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

private:
    testsupport::ChildProcess gdb_;
};

// A TCP client of 127.0.0.1:port that sends raw bytes and reads what comes back.
class RawDebugClient {
public:
    explicit RawDebugClient(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawDebugClient() { close(); }
    bool ok() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send(const std::string& bytes)
    {
        if (fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) close();
    }
    // Sends bytes again and again without reading, for at most timeoutMs or until stop is set.
    // True when the other end closed the connection meanwhile; *sent counts the bytes taken.
    bool sendWithoutReading(const std::string& bytes, int timeoutMs, const std::atomic<bool>& stop,
                            size_t* sent)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        *sent = 0;
        while (fd_ >= 0 && !stop && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 50) < 0) break;
            if (p.revents & (POLLERR | POLLHUP)) return true;
            if (!(p.revents & POLLOUT)) continue;
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) return true;  // reset: the other end closed it
            *sent += static_cast<size_t>(n);
        }
        return false;
    }
    // Reads until the text holds until (or timeoutMs of silence).
    std::string receiveUntil(const std::string& until, int timeoutMs = 5000)
    {
        std::string got;
        while (fd_ >= 0 && got.find(until) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) break;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // Exactly count more bytes (fewer after timeoutMs of silence).
    std::string receiveCount(size_t count, int timeoutMs = 5000)
    {
        std::string got;
        while (fd_ >= 0 && got.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) break;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int fd_ = -1;
};
