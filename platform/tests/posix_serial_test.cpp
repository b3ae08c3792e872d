// The termios layer on real pseudo-terminals: exclusive open, line settings, and the read
// and write time-outs (each test waits only as long as the time-out it checks).
#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/PosixSerial.h"
#include "platform/tests/UserSwitch.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using namespace std::chrono;
using platform::NO_INTERVAL_LIMIT;

namespace {

class Pty {
public:
    Pty()
    {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
        path = name;
    }
    ~Pty()
    {
        CloseMaster();
        close(slave);
    }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void CloseMaster()
    {
        if (master >= 0) close(master);
        master = -1;
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

platform::SerialLineSettings Settings(uint32_t interval, uint32_t mult, uint32_t constant,
                                      bool abortOnError = true)
{
    platform::SerialLineSettings s;
    s.abortOnError = abortOnError;
    s.timeouts = {interval, mult, constant, 0, 1000};
    return s;
}

class PosixSerial : public ::testing::Test {
protected:
    std::unique_ptr<platform::SerialPort> OpenConfigured(const platform::SerialLineSettings& s)
    {
        auto port = serials.Open(pty.path, nullptr);
        EXPECT_NE(port, nullptr);
        if (port) {
            EXPECT_TRUE(port->Configure(s));
        }
        return port;
    }
    TempFolder dir;
    platform::PosixSerialSystem serials{dir.File("none.ini")};
    Pty pty;
};

TEST_F(PosixSerial, OpenIsExclusiveUntilClosed)
{
    auto first = serials.Open(pty.path, nullptr);
    ASSERT_NE(first, nullptr);
    std::string error;
    platform::PosixSerialSystem another{dir.File("none.ini")};
    EXPECT_EQ(another.Open(pty.path, &error), nullptr);
    EXPECT_NE(error.find("in use by another program (process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << error;
    first.reset();
    EXPECT_NE(another.Open(pty.path, nullptr), nullptr);
}

// Another process that holds a device locked, as a second loader would, until destroyed.
class LockingProcess {
public:
    explicit LockingProcess(const std::string& device)
    {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) std::abort();
        child = ChildProcess::Fork([&] {
            close(ready[0]);
            close(release[1]);
            const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
            char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);  // until the parent closes its end
            return 0;
        });
        pid = child.Pid();
        close(ready[1]);
        close(release[0]);
        releaseFd = release[1];
        char c = 'n';
        locked = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~LockingProcess()
    {
        close(releaseFd);
        child.Wait();
    }
    ChildProcess child;
    pid_t pid = -1;
    int releaseFd = -1;
    bool locked = false;
};

struct OpenErrorCase {
    const char* label;
    std::string (*device)(const TempFolder& dir, const Pty& pty);
    const char* reason;  // what follows "<device>: "
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.label; }

class PortOpenErrors : public PosixSerial, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(PortOpenErrors, NameTheDeviceAndTheReason)
{
    const OpenErrorCase& c = GetParam();
    const std::string device = c.device(dir, pty);
    std::string error;
    EXPECT_EQ(serials.Open(device, &error), nullptr);
    EXPECT_EQ(error, device + ": " + c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortOpenErrors,
    ::testing::Values(
        OpenErrorCase{"Missing", [](const TempFolder& d, const Pty&) { return d.File("ttyNone"); },
                      "not found"},
        OpenErrorCase{"DevNull",
                      [](const TempFolder&, const Pty&) { return std::string("/dev/null"); },
                      "not a serial device"},
        OpenErrorCase{"PlainFile",
                      [](const TempFolder& d, const Pty&) { return d.WriteFile("plain", "x"); },
                      "not a serial device"},
        OpenErrorCase{"Directory", [](const TempFolder& d, const Pty&) { return d.File(""); },
                      "Is a directory"}));

TEST_F(PosixSerial, EmptyNameNamesNoDevice)
{
    std::string error;
    EXPECT_EQ(serials.Open("", &error), nullptr);
    EXPECT_EQ(error, ": no device name");
}

TEST_F(PosixSerial, PortLockedByAnotherProcessNamesItsProcessId)
{
    LockingProcess other(pty.path);
    ASSERT_TRUE(other.locked);
    std::string error;
    EXPECT_EQ(serials.Open(pty.path, &error), nullptr);
    EXPECT_EQ(error,
              pty.path + ": in use by another program (process " + std::to_string(other.pid) + ")");
}

TEST_F(PosixSerial, DeviceWithoutPermissionSaysSo)
{
    ASSERT_EQ(chmod(pty.path.c_str(), 0600), 0);
    const std::string path = pty.path;
    // Root opens every device: the open is tried as an ordinary user.
    EXPECT_EQ(RunAsOrdinaryUser([&] {
                  std::string error;
                  platform::PosixSerialSystem mine{"/nonexistent/none.ini"};
                  return mine.Open(path, &error) == nullptr &&
                         error.rfind(path + ": permission denied", 0) == 0;
              }),
              0);
}

TEST_F(PosixSerial, ConfigureMakesARaw8N1LineAt57600)
{
    auto port = OpenConfigured(Settings(1000, 20, 0));
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_EQ(cfgetispeed(&t), B57600);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

// Line errors are marked in the input (a pseudo-terminal cannot make one; MarkedInput shows
// the marks), and the doubled 0xFF that marking brings is undone: erased flash reads as FF.
TEST_F(PosixSerial, ErrorMarkingIsOnAndFFBytesArriveUnchanged)
{
    auto port = OpenConfigured(Settings(1000, 20, 0));
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), tcflag_t(INPCK | PARMRK));
    EXPECT_EQ(t.c_iflag & (IGNPAR | IGNBRK | BRKINT), 0u);
    const std::string sent("\x05\xFF\x00\xFF\xFF\x41\xFF", 7);
    pty.Send(sent);
    uint8_t got[7] = {};
    ASSERT_EQ(port->Read(got, sizeof got), sizeof got);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), sizeof got), sent);
    EXPECT_EQ(port->LineError(), "");
}

struct ReadCase {
    const char* name;
    uint32_t interval, mult, constant;
    size_t count;
    std::string sent;  // by the far end, at the start or after `delayMs`
    int delayMs;
    size_t expected;
    int minMs, maxMs;  // the read's duration
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTimeouts : public PosixSerial, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTimeouts, EndAsConfigured)
{
    const ReadCase& c = GetParam();
    auto port = OpenConfigured(Settings(c.interval, c.mult, c.constant));
    // The clock starts before the peer's delay does, so a late byte can never look early.
    auto start = steady_clock::now();
    std::thread peer([&] {
        std::this_thread::sleep_for(milliseconds(c.delayMs));
        if (!c.sent.empty()) pty.Send(c.sent);
    });
    uint8_t buf[64] = {};
    size_t got = port->Read(buf, c.count);
    auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    peer.join();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), c.sent.substr(0, got));
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTimeouts,
    ::testing::Values(
        // The loader's reads: 20 ms per requested byte, no constant part.
        ReadCase{"OneByteSilence", 1000, 20, 0, 1, "", 0, 0, 20, 200},
        ReadCase{"PartialRecordWaitsItsTotal", 1000, 20, 0, 18, "0123456789", 0, 10, 360, 700},
        ReadCase{"AllBytesEndTheReadAtOnce", 1000, 20, 0, 4, "abcd", 0, 4, 0, 100},
        ReadCase{"LateByteWithinTotal", 1000, 20, 0, 2, "ab", 15, 2, 15, 200},
        // Gap between bytes.
        ReadCase{"IntervalEndsAfterFirstBytes", 60, 0, 0, 10, "xyz", 0, 3, 60, 300},
        // The station's one-byte read: a byte arriving ends it.
        ReadCase{"StationByteArrives", NO_INTERVAL_LIMIT, 1000, 100, 1, "+", 30, 1, 30, 500},
        ReadCase{"NoLimitsReadImmediately", NO_INTERVAL_LIMIT, 0, 0, 5, "", 0, 0, 0, 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixSerial, WriteReachesTheFarEnd)
{
    auto port = OpenConfigured(Settings(1000, 20, 0));
    const uint8_t frame[] = {0x65, 0x2A, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x2B};
    EXPECT_EQ(port->Write(frame, sizeof frame), sizeof frame);
    uint8_t buf[32];
    ssize_t n = read(pty.master, buf, sizeof buf);
    ASSERT_EQ(n, ssize_t(sizeof frame));
    EXPECT_EQ(0, memcmp(buf, frame, sizeof frame));
}

TEST_F(PosixSerial, HangupWithAbortOnErrorFailsEveryLaterCallAtOnce)
{
    auto port = OpenConfigured(Settings(1000, 20, 0, true));
    pty.CloseMaster();
    uint8_t buf[100];
    auto start = steady_clock::now();
    EXPECT_EQ(port->Read(buf, 100), 0u);  // would otherwise wait 2 s
    EXPECT_EQ(port->Read(buf, 100), 0u);
    EXPECT_EQ(port->Write(buf, 10), 0u);
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 500);
    EXPECT_EQ(port->LineError(), "the device hung up");
}

TEST_F(PosixSerial, HangupWithoutAbortOnErrorReadsAsSilence)
{
    auto port = OpenConfigured(Settings(1000, 20, 0, false));
    pty.CloseMaster();
    uint8_t buf[4];
    auto start = steady_clock::now();
    EXPECT_EQ(port->Read(buf, 4), 0u);
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - start).count(), 80);
}

}  // namespace
