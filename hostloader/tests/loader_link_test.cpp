// The serial link and the answer reader against a scripted port that counts reads: the
// 101-read receive rule, partial reads, every answer the reader judges, the settings file.
#include <gtest/gtest.h>

#include <ostream>

#include <fstream>

#include "platform/Profile.h"
#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/FakeSerial.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using namespace romlift;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kPort = "Com1";

class LinkOverFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        serials.AddDevice(kPort);
        UsePlainFrames(dlg);
    }
    void OpenPort() { ASSERT_TRUE(dlg.m_serial.Open()); }
    platform::FakeSerial::Line& Line() { return serials.Device(kPort); }

    WorkingFolder dir;
    platform::FakeSerial serials;
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
};

struct ReceiveCase {
    const char* name;
    size_t count;
    std::vector<Bytes> reads;  // per read; reads beyond these deliver nothing
    bool result;
    int readsMade;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class ReceiveRule : public LinkOverFake, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveRule, CountsReads)
{
    const ReceiveCase& c = GetParam();
    OpenPort();
    for (const Bytes& r : c.reads) serials.QueueRead(kPort, r);
    EXPECT_EQ(dlg.m_serial.Receive(c.count), c.result);
    EXPECT_EQ(serials.ReadCount(kPort), c.readsMade);
    for (size_t n : Line().readRequests) EXPECT_EQ(n, c.count);
}

std::vector<Bytes> SilenceThen(size_t silent, Bytes last)
{
    std::vector<Bytes> r(silent);
    r.push_back(std::move(last));
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveRule,
    ::testing::Values(
        ReceiveCase{"SilenceGivesUpAfter101Reads", 1, {}, false, 101},
        ReceiveCase{"ByteOnThe101stRead", 1, SilenceThen(100, {0x05}), true, 101},
        ReceiveCase{"ByteAfter101ReadsIsTooLate", 1, SilenceThen(101, {0x05}), false, 101},
        ReceiveCase{"PartialRecordEndsAtOnce", 18, {Bytes(10, 0x11)}, false, 1},
        ReceiveCase{"WholeRecordAfterSilence", 18, SilenceThen(3, Bytes(18, 0x22)), true, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkOverFake, ReceiveWithoutAPortFailsAfter101Reads)
{
    EXPECT_FALSE(dlg.m_serial.Receive(1));
    dlg.m_serial.Close();
    EXPECT_EQ(dlg.m_serial.m_hPort, nullptr);
}

TEST_F(LinkOverFake, OpenAppliesTheLoaderLineSettings)
{
    OpenPort();
    ASSERT_EQ(Line().configured.size(), 1u);
    const platform::SerialLineSettings& s = Line().configured[0];
    EXPECT_EQ(s.baud, 57600u);
    EXPECT_TRUE(s.abortOnError);
    EXPECT_EQ(s.timeouts.readIntervalMs, 1000u);
    EXPECT_EQ(s.timeouts.readTotalMultiplierMs, 20u);
    EXPECT_EQ(s.timeouts.readTotalConstantMs, 0u);
    EXPECT_EQ(s.timeouts.writeTotalMultiplierMs, 0u);
    EXPECT_EQ(s.timeouts.writeTotalConstantMs, 1000u);
    EXPECT_EQ(serials.openAttempts, (std::vector<std::string>{"Com1"}));
}

TEST_F(LinkOverFake, FailedOpenShowsMessageAndKeepsTheHeldPort)
{
    OpenPort();
    platform::SerialPort* held = dlg.m_serial.m_hPort.get();
    dlg.m_serial.m_strPortName = "Com7";  // no such device
    EXPECT_EQ(dlg.m_engine.Connect().ending, romlift::Ending::PortFailed);
    EXPECT_EQ(dlg.m_strStatusText, "Connection to Target Failed !");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "Error opening com port.  COM port is already open, or unavailable. Try another "
              "COM port or check cable connection.");
    EXPECT_EQ(host.messages[0].caption, "Com Error");
    EXPECT_EQ(dlg.m_serial.m_hPort.get(), held);
    EXPECT_TRUE(Line().open);
}

struct AnswerCase {
    const char* name;
    Bytes line;  // what the agent sends; nothing more arrives after it
    bool result;
    const char* status;
    char chStatus;  // 0: not looked at
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerReader : public LinkOverFake, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerReader, JudgesTheAnswer)
{
    const AnswerCase& c = GetParam();
    OpenPort();
    dlg.m_strStatusText = "before";
    // All at once: each read takes what it asks for and leaves the rest on the line.
    if (!c.line.empty()) serials.QueueRead(kPort, c.line);
    const OperationResult r = dlg.m_engine.ReadAnswer();
    EXPECT_EQ(r.Ok(), c.result);
    EXPECT_EQ(r.text, c.status);
    EXPECT_EQ(dlg.m_strStatusText, c.status);
    EXPECT_EQ(dlg.Model().GetText(IDC_STATUS), c.status);  // refreshed
    if (c.chStatus) {
        EXPECT_EQ(r.answer, c.chStatus);
    }
}

Bytes EraseRecord(uint32_t item2)
{
    Bytes r = {0x05, 'e', 0x2A};
    for (uint32_t v : {0u, 0x01000000u, item2, 0u})
        for (int s = 24; s >= 0; s -= 8) r.push_back(uint8_t(v >> s));
    r.push_back(0);  // the reader does not check the record's checksum
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerReader,
    ::testing::Values(
        AnswerCase{"NoAck", {}, false, "Target Not Responding !", 0},
        AnswerCase{"Nack", {0xA1}, false, "Response NACK", 0},
        AnswerCase{"UnknownFirstByte", {0x0A}, false, "Response unknown", 0},
        AnswerCase{"NoStatusAfterAck", {0x05}, false, "Target Not Responding !", 0},
        AnswerCase{
            "IncompleteProgressRecord", {0x05, 'e', 0x2A, 1, 2, 3}, false, "Target Error !", 'e'},
        AnswerCase{"Progress", EraseRecord(0x00400000), true, "Erase In Progress", 'e'},
        AnswerCase{"EraseComplete", {0x05, 'E'}, true, "Erase Complete and Successful", 'E'},
        AnswerCase{"EraseFailed", {0x05, 'F'}, true, "Erase Incomplete...Failed !", 'F'},
        AnswerCase{"Handshake", {0x05, 'H'}, true, "Target Ready", 'H'},
        AnswerCase{"ReadVerifyPassed", {0x05, 'R'}, true, "Read Verify Passed", 'R'},
        AnswerCase{"WriteVerifyPassed", {0x05, 'W'}, true, "Write Verify Passed", 'W'},
        AnswerCase{"ReadData", {0x05, 'r'}, true, "Read Response Recieved", 'r'},
        AnswerCase{"WriteDone", {0x05, 'w'}, true, "Write Response Recieved", 'w'},
        AnswerCase{"UnknownStatus", {0x05, 'Z'}, true, "Response ACK", 'Z'},
        AnswerCase{"ReadVerifyFailed",
                   {0x05, 'v', 0x0A, 0x10, 0, 0, 0x40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0x5D},
                   true,
                   "Read Verify Failed ! at 0x10000040: expected 0x00000001, found 0x00000002",
                   'v'},
        AnswerCase{
            "IncompleteVerifyRecord", {0x05, 'x', 0x0A, 0x10}, false, "Target Error !", 'x'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkOverFake, ProgressRecordSetsTheCurrentAddress)
{
    OpenPort();
    serials.QueueRead(kPort, {0x05});
    serials.QueueRead(kPort, {'e'});
    Bytes rec = EraseRecord(0x00C40000);
    serials.QueueRead(kPort, Bytes(rec.begin() + 2, rec.end()));
    const OperationResult r = dlg.m_engine.ReadAnswer();
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.address, 0x00C40000u);
    EXPECT_EQ(Line().readRequests, (std::vector<size_t>{1, 1, 18}));
}

struct SettingCase {
    const char* name;
    const char* file;  // nullptr: no settings file
    const char* expected;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class PortSetting : public LinkOverFake, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(PortSetting, ReadsTheStoredName)
{
    if (GetParam().file) std::ofstream("Romlift.ini") << GetParam().file;
    dlg.m_serial.ReadPortSetting();
    EXPECT_EQ(dlg.m_serial.m_strPortName, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortSetting,
    ::testing::Values(SettingCase{"NoFile", nullptr, "Com1"},
                      SettingCase{"Stored", "[Serial]\nSerPort=Com5\n", "Com5"},
                      SettingCase{"NoKey", "[Serial]\nOther=Com5\n", "Com1"},
                      SettingCase{"OtherSection", "[Ports]\nSerPort=Com5\n", "Com1"},
                      SettingCase{"EmptyValue", "[Serial]\nSerPort=\n", ""},
                      SettingCase{"DevicePathReadWhole", "[Serial]\nSerPort=/dev/ttyUSB12\n",
                                  "/dev/ttyUSB12"}),
    [](const auto& info) { return std::string(info.param.name); });

// The port name is stored after a connection and after a port that would not open, never
// after a port that opened but gave no good handshake.
struct ConnectCase {
    const char* name;
    bool deviceExists;
    Bytes answer;
    bool stored;
    const char* status;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectStoresPort : public LinkOverFake, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectStoresPort, Only)
{
    const ConnectCase& c = GetParam();
    dlg.m_serial.m_strPortName = c.deviceExists ? "Com1" : "Com4";
    for (uint8_t b : c.answer) serials.QueueRead(kPort, {b});
    dlg.OnConnect();
    EXPECT_EQ(dlg.m_strStatusText, c.status);
    EXPECT_EQ(platform::FileExists("./Romlift.ini"), c.stored);
    if (c.stored) {
        EXPECT_EQ(platform::GetProfileString("Serial", "SerPort", "", 10, "./Romlift.ini"),
                  dlg.m_serial.m_strPortName);
    }
    if (c.deviceExists) {
        EXPECT_EQ(serials.AllWritten(kPort), Bytes{'H'});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectStoresPort,
    ::testing::Values(
        ConnectCase{"Connected", true, {0x05, 'H'}, true, "Connection to Target Successful !"},
        ConnectCase{"PortWouldNotOpen", false, {}, true, "Connection to Target Failed !"},
        ConnectCase{"NoAnswer", true, {}, false, "Target Not Responding !"},
        ConnectCase{"UnexpectedStatus",
                    true,
                    {0x05, 'W'},
                    false,
                    "Connection to Target Failed - Unexpected Response!"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
