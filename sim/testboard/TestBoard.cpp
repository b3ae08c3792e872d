#include "sim/testboard/TestBoard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace testboard {

namespace {

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Waits up to `ms`, in short steps so that a stop request is seen soon.
void Delay(uint32_t ms, const std::atomic<bool>& stop)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop) {
        // Taken once: a time left that is already past must end the wait, never become a
        // sleep of 2^32 microseconds.
        const long long left = std::chrono::duration_cast<std::chrono::microseconds>(
                                   end - std::chrono::steady_clock::now())
                                   .count();
        if (left <= 0) break;
        usleep(static_cast<useconds_t>(std::min<long long>(left, 50000)));
    }
}

// Replaces an old link (or nothing) by a link to `target`; refuses to replace anything else.
bool MakeLink(const std::string& target, const std::string& link)
{
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "testboard: %s exists and is not a symbolic link\n", link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "testboard: cannot create %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Sends text over and over until stop, a byte at about the pace of the 57600-baud line (a
// station that stops reading only fills the terminal's buffer).
void SendWithoutEnd(int fd, const std::string& text, const std::atomic<bool>& stop)
{
    if (text.empty()) return;
    constexpr useconds_t kByteTimeUs = 1000000 / 5760;  // 10 bits a byte
    size_t at = 0;
    while (!stop) {
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        if (write(fd, text.data() + at, 1) == 1) at = (at + 1) % text.size();
        usleep(kByteTimeUs);
    }
}

std::string Printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (std::isprint(c)) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

int CommandCode(const std::string& command)
{
    // "%02x,%02x" and then ",%08x" per parameter word.
    const size_t comma = command.find(',');
    if (comma == 0 || comma == std::string::npos || comma > 2) return -1;
    int code = 0;
    for (size_t i = 0; i < comma; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(command[i]))) return -1;
        code = code * 16 + (std::isdigit(static_cast<unsigned char>(command[i]))
                                ? command[i] - '0'
                                : std::tolower(static_cast<unsigned char>(command[i])) - 'a' + 10);
    }
    return code;
}

int Serve(const BoardOptions& options, const std::atomic<bool>& stop)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "testboard: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string slaveName = ptsname(master);
    // Holding the terminal side open keeps the line up while no station has it open.
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        std::fprintf(stderr, "testboard: cannot open %s: %s\n", slaveName.c_str(),
                     std::strerror(errno));
        return 1;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B57600);
    tcsetattr(slave, TCSANOW, &tio);

    if (!MakeLink(slaveName, options.linkPath)) return 1;
    std::printf("testboard: %s -> %s\n", options.linkPath.c_str(), slaveName.c_str());
    std::fflush(stdout);

    std::map<int, unsigned> commandsSeen;
    std::string command;
    while (!stop) {
        pollfd pfd{master, POLLIN, 0};
        const int ready = poll(&pfd, 1, 100);
        if (ready <= 0) continue;
        char byte = 0;
        const ssize_t n = read(master, &byte, 1);
        if (n <= 0) {
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EIO) break;
            usleep(10000);
            continue;
        }
        if (byte != '#') {
            if (command.size() < 256) command += byte;
            continue;
        }
        const int code = CommandCode(command);
        if (code < 0) {
            // Not a command of the station: refused with a heartbeat byte that is not "+".
            WriteAll(master, "-");
            if (options.verbose)
                std::fprintf(stderr, "testboard: refused \"%s#\"\n", Printable(command).c_str());
            command.clear();
            continue;
        }
        const Behaviour& b = Choose(options.script, code, commandsSeen[code]++);
        if (b.heartbeat != NO_HEARTBEAT)
            WriteAll(master, std::string(1, static_cast<char>(b.heartbeat)));
        const std::string reply = ReplyText(b, code);
        // Said as the command is taken, before its delay: a watcher knows the board is busy.
        if (options.verbose)
            std::fprintf(stderr, "testboard: \"%s#\" -> heartbeat %s, reply \"%s\"\n",
                         Printable(command).c_str(),
                         b.heartbeat == NO_HEARTBEAT
                             ? "none"
                             : Printable(std::string(1, static_cast<char>(b.heartbeat))).c_str(),
                         b.silent ? "(silence)" : Printable(reply).c_str());
        Delay(b.delayMs, stop);
        if (!reply.empty()) WriteAll(master, reply);
        if (b.endless) SendWithoutEnd(master, reply, stop);
        command.clear();
    }

    unlink(options.linkPath.c_str());
    close(slave);
    close(master);
    return 0;
}

}  // namespace testboard
