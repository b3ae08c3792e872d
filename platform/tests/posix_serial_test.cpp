// The termios layer on real pseudo-terminals: exclusive open, line settings, and the read
// and write time-outs (each test waits only as long as the time-out it checks).
#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "PosixSerial.h"
#include "TempFile.h"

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
    void Send(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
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
    TempDir dir;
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
    EXPECT_NE(error.find("already open"), std::string::npos) << error;
    first.reset();
    EXPECT_NE(another.Open(pty.path, nullptr), nullptr);
}

TEST_F(PosixSerial, OnlyExistingTerminalsOpen)
{
    std::string error;
    EXPECT_EQ(serials.Open(dir.File("ttyNone"), &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(serials.Open(dir.Write("plain", "x"), &error), nullptr);
    EXPECT_EQ(serials.Open("", &error), nullptr);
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
    std::thread peer([&] {
        std::this_thread::sleep_for(milliseconds(c.delayMs));
        if (!c.sent.empty()) pty.Send(c.sent);
    });
    uint8_t buf[64] = {};
    auto start = steady_clock::now();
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
