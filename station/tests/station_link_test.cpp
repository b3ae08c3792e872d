// The board test link against a scripted line: command bytes, heartbeat, reply parsing and
// the counting of empty reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/PosixSerial.h"
#include "station/engine/StationSettings.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

struct LinkTest : StationFixture, ::testing::Test {
    LinkTest() { app.OpenPort(kPort); }

    std::vector<int32_t> Words(const BoardReply& r, int n)
    {
        return std::vector<int32_t>(r.words, r.words + n);
    }
    // What is left unread on the line, as the next exchange would meet it.
    std::string Unread()
    {
        std::string rest;
        for (const auto& chunk : serial.Device(kPort).readResults)
            rest.append(chunk.begin(), chunk.end());
        return rest;
    }
};

TEST_F(LinkTest, OpensOnceWithTheStationLineSettings)
{
    ASSERT_NE(app.Link().m_hComm, nullptr);
    const auto& configured = serial.Device(kPort).configured;
    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(configured[0].baud, 57600u);
    EXPECT_FALSE(configured[0].abortOnError);
    EXPECT_EQ(configured[0].timeouts.readIntervalMs, platform::NO_INTERVAL_LIMIT);
    EXPECT_EQ(configured[0].timeouts.readTotalMultiplierMs, 1000u);
    EXPECT_EQ(configured[0].timeouts.readTotalConstantMs, 100u);
    EXPECT_EQ(configured[0].timeouts.writeTotalMultiplierMs, 0u);
    EXPECT_EQ(configured[0].timeouts.writeTotalConstantMs, 0u);

    app.OpenPort(kPort);
    EXPECT_TRUE(app.ClosePort());
    EXPECT_EQ(app.Link().m_hComm, nullptr);
    EXPECT_FALSE(serial.Device(kPort).open);
    app.OpenPort(kPort);  // the open-once flag stays set after closing
    EXPECT_EQ(serial.openAttempts.size(), 1u);
    EXPECT_EQ(app.Link().m_hComm, nullptr);
    EXPECT_FALSE(app.ClosePort());
    EXPECT_TRUE(exitStatuses.empty());
}

TEST(LinkOpen, PortThatCannotBeOpenedEndsTheStationWithMinusOne)
{
    StationFixture station;
    station.app.OpenPort("COM7");  // no such device
    ASSERT_EQ(station.host.messages.size(), 1u);
    EXPECT_EQ(station.host.messages[0].text,
              "Error opening com port.  Exiting Application.\nCOM7: no such device");
    EXPECT_EQ(station.host.messages[0].caption, "Com Error");
    EXPECT_EQ(station.exitStatuses, std::vector<int>{-1});
    EXPECT_EQ(station.app.Link().m_hComm, nullptr);
}

TEST(LinkOpen, TheMessageNamesTheDeviceTriedAndTheSystemsReason)
{
    WorkingFolder dir;
    WriteText("Tallyrig.ini", "[Ports]\nCOM3=/nonexistent/ttyKX\n");
    platform::PosixSerialSystem serial(STATION_SETTINGS_FILE);
    platform::FakeDialogHost host;
    RecordingShell shell;
    RecordingSleeper sleeper;
    std::vector<int> exits;
    CBoardTestApp app(serial, host, shell, sleeper, [&](int s) { exits.push_back(s); });
    app.OpenPort("COM3");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "Error opening com port.  Exiting Application.\n/nonexistent/ttyKX: not found");
    EXPECT_EQ(exits, std::vector<int>{-1});
}

TEST_F(LinkTest, CommandTextIsExactlySixPlusNineBytesPerWord)
{
    struct Case {
        int code;
        std::vector<uint32_t> params;
        std::string text;
    } cases[] = {
        {1, {}, "01,00#"},
        {1, {10, 255}, "01,02,0000000a,000000ff#"},
        {0xab, {0xFFFFFFFFu}, "ab,01,ffffffff#"},
        {7, std::vector<uint32_t>(10, 0x1234ABCDu),
         "07,0a,1234abcd,1234abcd,1234abcd,1234abcd,1234abcd,1234abcd,1234abcd,1234abcd,"
         "1234abcd,1234abcd#"},
    };
    for (const Case& c : cases) {
        serial.Device(kPort).writes.clear();
        BoardSays("+");
        EXPECT_EQ(
            app.Link().SendCommand(c.code, static_cast<int>(c.params.size()), c.params.data()),
            LINK_OK);
        ASSERT_EQ(serial.Device(kPort).writes.size(), 1u) << c.text;  // one write
        EXPECT_EQ(Written(), c.text);
        EXPECT_EQ(Written().size(), 6 + 9 * c.params.size());
    }
}

TEST_F(LinkTest, HeartbeatByteDecidesTheSendResult)
{
    BoardSays("+");
    EXPECT_EQ(app.Link().SendCommand(2, 0, nullptr), LINK_OK);
    BoardSays("-");
    EXPECT_EQ(app.Link().SendCommand(2, 0, nullptr), LINK_INVALID);
    BoardSays("0");
    EXPECT_EQ(app.Link().SendCommand(2, 0, nullptr), LINK_INVALID);
    const int before = Reads();
    EXPECT_EQ(app.Link().SendCommand(2, 0, nullptr), LINK_NO_RESPONSE);  // nothing queued
    EXPECT_EQ(Reads() - before, 1);  // one 1100 ms read, no retry
}

// One reply read from a clean record.
struct ReplyCase {
    const char* what;
    std::string line;  // everything the board sends
    int expectedCode;
    LinkResult result;
    std::vector<int32_t> words;  // the record's first words afterwards
    std::string unread;          // what stays for the next exchange
};

TEST_F(LinkTest, RepliesAreParsedAndJudged)
{
    const ReplyCase cases[] = {
        {"plain pass", "01,00,00,00#", 1, LINK_OK, {1, 0, 0, 0, 0}, ""},
        {"leading line ends and blanks, double separators",
         "\r\n  03 ,, 00;00::02,0000000a,1#",
         3,
         LINK_OK,
         {3, 0, 0, 2, 10, 1},
         ""},
        {"upper and lower case digits", "01,00,00,02,0A,0a#", 1, LINK_OK, {1, 0, 0, 2, 10, 10}, ""},
        {"ten digits saturate",
         "01,00,00,03,FFFFFFFFFF,ffffffff,80000000#",
         1,
         LINK_OK,
         {1, 0, 0, 3, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
         ""},
        {"minus sign is a separator", "01,-1,00,00#", 1, LINK_OK, {1, 1, 0, 0}, ""},
        {"eleven digits", "01,00,00,01,00000000001#", 1, LINK_INVALID, {1, 0, 0, 1, 0}, "#"},
        {"wrong echoed code", "02,00,00,00#", 1, LINK_INVALID, {2, 0, 0, 0}, ""},
        {"data count 17: data words not read",
         "01,00,00,11,05,06#",
         1,
         LINK_INVALID,
         {1, 0, 0, 17, 0},
         "05,06#"},
        {"# inside the header", "01,00#", 1, LINK_INVALID, {1, 0, 0, 0}, ""},
        {"# before the third of three data words",
         "01,00,00,03,05,06#",
         1,
         LINK_INVALID,
         {1, 0, 0, 3, 5, 6, 0},
         ""},
        {"more data words than counted stay queued",
         "01,00,00,01,05,06,07#",
         1,
         LINK_OK,
         {1, 0, 0, 1, 5, 0},
         "06,07#"},
        {"data count 0 ended by another separator leaves the #",
         "01,00,00,00,#",
         1,
         LINK_OK,
         {1, 0, 0, 0},
         "#"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        app.Link().m_reply = BoardReply{};
        serial.Device(kPort).readResults.clear();
        BoardSays(c.line);
        BoardReply dest;
        std::fill(std::begin(dest.words), std::end(dest.words), -5);
        EXPECT_EQ(app.Link().ReadReply(c.expectedCode, dest), c.result);
        EXPECT_EQ(Words(app.Link().m_reply, static_cast<int>(c.words.size())), c.words);
        EXPECT_EQ(Words(dest, BOARD_REPLY_WORDS), Words(app.Link().m_reply, BOARD_REPLY_WORDS));
        EXPECT_EQ(Unread(), c.unread);
    }
}

TEST_F(LinkTest, BytesWaitingBeforeACommandAreDroppedUnread)
{
    // The rest of a reply that carried more words than it counted, then a reply that came
    // after a refused heartbeat: neither may be read as the next command's heartbeat.
    BoardSays("01,00,00,01,05,06#");
    BoardReply dest;
    ASSERT_EQ(app.Link().ReadReply(1, dest), LINK_OK);
    BoardSays("+");
    EXPECT_EQ(app.Link().SendCommand(1, 0, nullptr), LINK_OK);
    EXPECT_EQ(serial.Device(kPort).discards, 1);

    BoardSays("-");
    EXPECT_EQ(app.Link().SendCommand(5, 0, nullptr), LINK_INVALID);
    serial.QueueArrived(kPort, {'0', '5', ',', '0', '0', ',', '0', '0', ',', '0', '0', '#'});
    BoardSays("+04,00,00,00#");
    ASSERT_EQ(app.Link().SendCommand(4, 0, nullptr), LINK_OK);
    EXPECT_EQ(app.Link().ReadReply(4, dest), LINK_OK);
    EXPECT_EQ(Words(dest, 4), (std::vector<int32_t>{4, 0, 0, 0}));
    // Dropped before the command went out, never after it: the board's answer is kept.
    EXPECT_EQ(Written(), "01,00#05,00#04,00#");
}

TEST_F(LinkTest, BoardThatNeverAnswersGivesNoResponseAfter480EmptyReads)
{
    BoardReply dest;
    const int before = Reads();
    EXPECT_EQ(app.Link().ReadReply(1, dest), LINK_NO_RESPONSE);
    EXPECT_EQ(Reads() - before, 480);
    EXPECT_TRUE(std::all_of(serial.Device(kPort).readRequests.begin(),
                            serial.Device(kPort).readRequests.end(),
                            [](size_t n) { return n == 1; }));
    // The first byte may come on the 480th read.
    BoardFallsSilent(479);
    BoardSays("01,00,00,00#");
    EXPECT_EQ(app.Link().ReadReply(1, dest), LINK_OK);
}

TEST_F(LinkTest, ReplyCutOffBySilenceIsNoResponseAndIsNotJudged)
{
    BoardReply dest;
    // A passed reply first, so that the record holds words a cut-off reply could borrow.
    BoardSays("02,00,00,00#");
    ASSERT_EQ(app.Link().ReadReply(2, dest), LINK_OK);

    const struct {
        const char* what;
        std::string line;
        int reads;  // bytes read and the one empty read that ended the reply
    } cases[] = {
        {"silence after the echoed code", "02,", 4},
        {"silence inside the header", "02,01", 6},
        {"last header word never ended", "02,00,00,00", 12},
        {"silence inside the data words", "02,00,00,02,07,", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardSays(c.line);
        BoardFallsSilent();
        const int before = Reads();
        EXPECT_EQ(app.Link().ReadReply(2, dest), LINK_NO_RESPONSE);
        EXPECT_EQ(Reads() - before, c.reads);  // one silent read ends it, no 528 s wait
        serial.Device(kPort).readResults.clear();
    }
}

TEST_F(LinkTest, StoppedWaitGivesNoResponseAtTheNextRead)
{
    BoardReply dest;
    app.Link().RequestStop();
    BoardSays("01,00,00,00#");
    const int before = Reads();
    EXPECT_EQ(app.Link().ReadReply(1, dest), LINK_NO_RESPONSE);
    EXPECT_EQ(Reads() - before, 0);
}

}  // namespace
