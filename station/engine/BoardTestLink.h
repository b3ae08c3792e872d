// The board test link: the station's one serial line to the board under test. Each exchange
// writes a command text, reads the heartbeat byte and then the reply text into a record of 20
// words. The link knows nothing of who drives it; it runs on whichever thread calls it, one
// exchange at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/SerialPort.h"

// The words of one reply, in the order the board sends them.
constexpr int BOARD_REPLY_WORDS = 20;
constexpr int REPLY_ECHOED_CODE = 0;
constexpr int REPLY_STATUS = 1;
constexpr int REPLY_ERROR = 2;
constexpr int REPLY_DATA_COUNT = 3;
constexpr int REPLY_FIRST_DATA = 4;
constexpr int MAX_REPLY_DATA_WORDS = 16;

struct BoardReply {
    int32_t words[BOARD_REPLY_WORDS] = {};
};

enum LinkResult {
    LINK_OK = 0,           // the step completed
    LINK_INVALID = 1,      // something arrived, but not what the station accepts
    LINK_NO_RESPONSE = 2,  // nothing arrived in time
};

// Command texts: "%02x,%02x" + ",%08x" per parameter + "#", written as 6 + 9 x count bytes.
constexpr int COMMAND_BUFFER_SIZE = 100;
constexpr int MAX_COMMAND_PARAMS = 10;
constexpr int MAX_COMMAND_CODE = 255;  // code and count are two hexadecimal digits each

// Empty one-byte reads (1.1 s each) a reply read waits for its first byte: about 528 s.
constexpr int REPLY_EMPTY_READ_LIMIT = 480;
// How long one empty read waits: 1000 ms per requested byte plus 100 ms.
constexpr uint32_t LINK_READ_TIMEOUT_MS = 1100;
// The longest a reply is waited for, whatever arrives meanwhile (bytes that never end a reply
// do not hold the station past it), and the longest wait for a quiet line.
constexpr uint32_t REPLY_WAIT_LIMIT_MS = REPLY_EMPTY_READ_LIMIT * LINK_READ_TIMEOUT_MS;
// Empty reads in a row after which a line that carried an abandoned exchange counts as quiet
// again (about 5.5 s): longer than a board may be late with the heartbeat or the rest of an
// answer that the station gave up on.
constexpr int LINK_QUIET_READS = 5;
// A number of this many digits makes a reply invalid.
constexpr int REPLY_MAX_DIGITS = 10;

constexpr char HEARTBEAT_ACCEPT = '+';
constexpr char REPLY_END = '#';

// The station's line: 57600 8N1, no flow control, DTR and RTS off, line errors do not stop the
// port, a one-byte read returns at the first byte or after 1100 ms, writes never time out.
platform::SerialLineSettings StationLineSettings();

// How a wait for a quiet line ended.
enum class QuietResult {
    Quiet,       // LINK_QUIET_READS empty reads in a row: the line is in step again
    Stopped,     // a stop request ended the wait
    NeverQuiet,  // bytes kept coming for REPLY_WAIT_LIMIT_MS
};

class BoardTestLink {
public:
    // Opens the port by name (the serial system maps names such as "COM1" to devices) and
    // applies the line settings; a device that refuses them is used as it is. False with *why
    // ("device: reason") when the port cannot be opened.
    bool Open(platform::SerialSystem& serials, const std::string& portName, std::string* why);
    // Closes the port; false when none was open.
    bool Close();
    bool IsOpen() const { return m_hComm != nullptr; }

    // Drops what is waiting on the line, writes the command text for code, count and params;
    // gives the heartbeat result.
    LinkResult SendCommand(int code, int count, const uint32_t* params);
    // Reads numbers into m_reply words [first, stop). LINK_NO_RESPONSE also when the reply
    // falls silent before word stop - 1 has been stored, or when the wait is stopped.
    LinkResult ReadWords(int first, int stop);
    // Reads and checks a reply to expectedCode; copies all 20 words of m_reply to dest. The
    // whole reply is given up REPLY_WAIT_LIMIT_MS after it began to be awaited, whatever arrives.
    LinkResult ReadReply(int expectedCode, BoardReply& dest);

    // Whether the line is in step with the station. An exchange that ended without its whole
    // reply (no heartbeat or a refused one, a reply invalid, cut off, stopped or never come)
    // leaves it out of step: the board may still send what belongs to that exchange, and a late
    // "+" and reply must never be taken for a later command's. No command is sent then until
    // AwaitQuiet has seen the line quiet.
    bool Synchronised() const { return synchronised_; }
    // Drops whatever arrives until LINK_QUIET_READS reads in a row bring nothing; the line is
    // in step again then. Ends early on a stop request, and when bytes keep coming for
    // REPLY_WAIT_LIMIT_MS; the line stays out of step in both cases.
    QuietResult AwaitQuiet();

    // The clock the reply's limit is measured on (tests that shorten the line's time-outs
    // shorten it alike).
    void SetClock(platform::MonotonicClock& clock) { clock_ = &clock; }

    // Safe from any thread, and from a signal handler: the reply awaited now (or next) is given
    // up at the link's next read, within one read time-out, as a reply that never came. The
    // request holds until ClearStop, so a stop asked for just before a wait is not lost.
    void RequestStop() { stop_.store(true); }
    void ClearStop() { stop_.store(false); }
    bool StopRequested() const { return stop_.load(); }
    // Whether the last reply read was given up on a stop request. The board may still send
    // that reply: the line is out of step until it has been quiet (Synchronised).
    bool LastReadStopped() const { return lastReadStopped_; }

    std::unique_ptr<platform::SerialPort> m_hComm;  // null before opening and after closing
    BoardReply m_reply;                             // words of the latest replies
    char m_szCommand[COMMAND_BUFFER_SIZE] = {};

private:
    // ReadWords with the reply's deadline on clock_.
    LinkResult ReadWordsBefore(int first, int stop, int64_t deadlineMs);

    std::atomic<bool> stop_{false};
    bool lastReadStopped_ = false;
    bool synchronised_ = true;
    platform::MonotonicClock* clock_ = &platform::SystemMonotonicClock();
};
