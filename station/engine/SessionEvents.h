// What a station session reports while it works, to whoever drives it: the panel (which shows
// the texts in its status line and the marks in its check boxes) or benchmate-cli (lines on
// the terminal). The session calls these on the thread it runs on; a driver that shows them
// elsewhere passes them on itself (EventRelay.h).
#pragma once

#include <cstdint>
#include <string>

#include "station/engine/RowMarks.h"

// What a wait is for.
enum class WaitKind {
    Reply,      // the board has taken the command; its reply is awaited
    BatchFile,  // the fixed wait after a programming batch file was started
    QuietLine,  // before a command: the line must fall quiet after an abandoned exchange
    Records,    // the results database is sent the records (row NO_ROW); a stop leaves them in
                // the spool
};

class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    // The session's latest outcome text (the panel's status line).
    virtual void OnStatus(const std::string& text) = 0;
    // A row's marks changed.
    virtual void OnMarks(int row, const RowMarks& marks) = 0;
    // A wait of row begins: text is what stands while it lasts (the row's started text),
    // limitMs the longest it can take. It may be stopped (StationSession::RequestStop).
    virtual void OnWaitBegins(int row, WaitKind kind, const std::string& text,
                              uint32_t limitMs) = 0;
    // The wait of row has ended (its outcome follows).
    virtual void OnWaitEnds(int row) = 0;
};

// Reports nobody looks at.
class NoSessionEvents : public SessionEvents {
public:
    void OnStatus(const std::string&) override {}
    void OnMarks(int, const RowMarks&) override {}
    void OnWaitBegins(int, WaitKind, const std::string&, uint32_t) override {}
    void OnWaitEnds(int) override {}
};
