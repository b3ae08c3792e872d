// What romlift-cli shows while an operation runs, taken from the engine's progress text:
// on a terminal one redrawn bar per phase (erase, load, verify, read) with percentage, bytes,
// elapsed time, time left and rate, fitted to the terminal's width; otherwise the progress
// texts as plain lines. Nothing at all when quiet. What was done is kept ready for Ctrl-C.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "hostloader/engine/LoaderEvents.h"

namespace romlift {

class ProgressPrinter : public LoaderEvents {
public:
    ProgressPrinter(std::ostream& err, bool terminal, bool quiet);

    // The coming percentages count `span` bytes that follow `offset` bytes already done, of
    // `total` bytes in this phase. Each progress text is shown once in its phase.
    void SetSpan(uint64_t offset, uint64_t span, uint64_t total);
    // Ends the display of a command: a bar of a command that succeeded is drawn complete
    // (the agent's last progress answer comes before the end of the work), a failed one stays
    // where it stopped.
    void Finish(bool succeeded);
    // The terminal's width in columns; by default asked of stderr at each redraw, so a
    // resized terminal is followed.
    void SetWidth(size_t columns) { fixedWidth_ = columns; }
    // A line of its own (a region heading), below any bar.
    void Note(const std::string& line);
    // Ends a bar that is still being redrawn.
    void EndLine();

    // LoaderEvents: the final status is romlift-cli's to print; alerts go out as one line.
    void OnStatus(const std::string&) override {}
    void OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text) override;
    void OnAlert(const std::string& text, const std::string& caption) override;
    void OnLineBytes(uint64_t bytes) override { lineBytes_ = bytes; }

private:
    void DrawBar(const std::string& phase, uint32_t percent);

    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    bool drawn_ = false;
    std::map<std::string, std::string> lastOfPhase_;  // the text last shown of each phase
    std::string phase_;
    std::chrono::steady_clock::time_point phaseStarted_;
    uint64_t offset_ = 0, span_ = 0, total_ = 0;
    uint32_t percent_ = 0;
    uint64_t shownDone_ = 0;  // bytes the bar on screen shows
    uint64_t lineBytes_ = 0;  // bytes on the line in the operation so far
    size_t fixedWidth_ = 0;
    void Redraw(uint64_t done);
    void CompleteBar();
    void NoteForInterrupt(const std::string& phase, uint64_t done);
};

// Columns of the terminal on fd; else $COLUMNS; else 80.
size_t TerminalColumns(int fd);

}  // namespace romlift
