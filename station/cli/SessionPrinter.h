// The session's reports on the terminal: each status text as a line under its row, and while
// the board's reply (or a batch file's fixed time) is awaited, a line that shows the row, the
// elapsed time and the wait limit, redrawn in place on a terminal and gone when the wait ends
// (elsewhere the limit goes with the text).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "station/engine/SessionEvents.h"

class SessionPrinter : public SessionEvents {
public:
    // quiet: nothing is printed. waitLine: out is a terminal that can redraw a line.
    SessionPrinter(std::FILE* out, bool quiet, bool waitLine);

    // The row the following reports belong to (-1: the session as a whole).
    void SetRow(int row) { row_ = row; }
    // A status text: under "Row N" while a row runs.
    void Status(const std::string& text);
    // A line of the program's own, indented under the row's status texts.
    void Line(const std::string& text);
    // What a line of the program's own starts with (the question to the tester too).
    std::string Indent() const;
    // Redraws the wait line with the time elapsed now; stopping: the wait is being stopped.
    void Tick(bool stopping = false);

    void OnStatus(const std::string& text) override;
    void OnMarks(int, const RowMarks&) override {}
    void OnWaitBegins(int row, WaitKind kind, const std::string& text, uint32_t limitMs) override;
    void OnWaitEnds(int row) override;

private:
    std::string Prefix() const;
    void Print(const std::string& prefix, const std::string& text);
    void ClearWaitLine();

    std::FILE* out_;
    bool quiet_;
    bool waitLine_;
    int row_ = -1;
    bool waiting_ = false;
    bool lineShown_ = false;
    std::string waitWhat_;
    uint32_t limitMs_ = 0;
    int64_t shownSeconds_ = -1;
    bool shownStopping_ = false;
    std::chrono::steady_clock::time_point waitStart_;
};
