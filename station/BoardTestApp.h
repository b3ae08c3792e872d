// The station's application object: the one serial line to the board under test (the board
// test link, BoardTestLink.cpp), the tester's details, start-up (StationStartup.cpp) and the
// menu commands of the panel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Shell.h"
#include "platform/ui/DialogHost.h"
#include "station/WaitHost.h"

class CBoardTestDlg;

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
// A number of this many digits makes a reply invalid.
constexpr int REPLY_MAX_DIGITS = 10;

constexpr char HEARTBEAT_ACCEPT = '+';
constexpr char REPLY_END = '#';

// The station's line: 57600 8N1, no flow control, DTR and RTS off, line errors do not stop the
// port, a one-byte read returns at the first byte or after 1100 ms, writes never time out.
platform::SerialLineSettings StationLineSettings();

// Settings file of the station: the port name, and where port names lead on this machine
// (the real serial system is made with this path).
inline constexpr const char STATION_SETTINGS_FILE[] = "./Tallyrig.ini";

class CBoardTestApp {
public:
    // Ends the process; the real program passes std::exit. Tests pass a recorder and see
    // the status the station ends with (-1, which the shell sees as 255).
    using ExitFunction = std::function<void(int status)>;

    CBoardTestApp(platform::SerialSystem& serial, ui::DialogHost& host, platform::Shell& shell,
                  platform::Sleeper& sleeper, ExitFunction exitProcess);
    ~CBoardTestApp();

    CBoardTestApp(const CBoardTestApp&) = delete;
    CBoardTestApp& operator=(const CBoardTestApp&) = delete;

    // Start-up and end: port dialog, settings, OpenPort, panel, ClosePort. Returns false.
    bool InitInstance();

    // --- Board test link ------------------------------------------------------------------
    // Opens the port once per application object; a later call does nothing, also after
    // ClosePort. When the port cannot be opened: message box, then the exit function with -1.
    void OpenPort(const std::string& portName);
    // Closes the port; false when none was open. m_hComm is null afterwards.
    bool ClosePort();
    // Drops what is waiting on the line, writes the command text for code, count and params;
    // gives the heartbeat result.
    LinkResult SendCommand(int code, int count, const uint32_t* params);
    // Reads numbers into m_reply words [first, stop). LINK_NO_RESPONSE also when the reply
    // falls silent before word stop - 1 has been stored, or when the wait is stopped.
    LinkResult ReadWords(int first, int stop);
    // Reads and checks a reply to expectedCode; copies all 20 words of m_reply to dest.
    LinkResult ReadReply(int expectedCode, BoardReply& dest);

    // --- Menu commands of the panel -------------------------------------------------------
    void OnCommand(int command);  // routes ID_FILE_QUIT and ID_HELP_ABOUT
    void OnQuit();                // ends the panel's modal run with the cancel result, once
                                  // the tester agrees to lose unreported verdicts
    void OnAbout();               // shows the About box modally

    ui::DialogHost& GetHost() { return m_host; }
    platform::Shell& GetShell() { return m_shell; }
    platform::Sleeper& GetSleeper() { return m_sleeper; }
    platform::SerialSystem& GetSerialSystem() { return m_serial; }
    // Where the panel's long waits run; the plain one (no window toolkit) until set.
    WaitHost& GetWaitHost() { return *m_waitHost; }
    void SetWaitHost(WaitHost& host) { m_waitHost = &host; }

    // --- Link state ------------------------------------------------------------------------
    std::unique_ptr<platform::SerialPort> m_hComm;  // null before opening and after closing
    BoardReply m_reply;                             // words of the latest replies
    char m_szCommand[COMMAND_BUFFER_SIZE] = {};
    // Set just before the port is opened and never cleared. Held here rather than in a
    // global because there is exactly one application object per process.
    bool m_bOpenOnce = false;
    // Set from the window's thread to give up the reply being awaited (the link reads on a
    // worker); the panel clears it before each exchange.
    std::atomic<bool> m_bStopWait{false};

    // --- Start-up state --------------------------------------------------------------------
    std::string m_strPort;                // port name in use
    std::string m_strTester;              // tester's initials, read by the report
    std::string m_strBoardNumber;         // board number, read by the report
    CBoardTestDlg* m_pMainWnd = nullptr;  // the panel while it runs

private:
    platform::SerialSystem& m_serial;
    ui::DialogHost& m_host;
    platform::Shell& m_shell;
    platform::Sleeper& m_sleeper;
    WaitHost* m_waitHost = &PlainWaitHost();
    ExitFunction m_exit;
};
