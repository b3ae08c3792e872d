#include "hostloader/cli/ProgressPrinter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "hostloader/cli/CliInterrupt.h"
#include "hostloader/cli/ProgressLine.h"
#include "hostloader/engine/SerialComm.h"

namespace romlift {

ProgressPrinter::ProgressPrinter(std::ostream& err, bool terminal, bool quiet)
    : err_(err), terminal_(terminal), quiet_(quiet)
{}

void ProgressPrinter::SetSpan(uint64_t offset, uint64_t span, uint64_t total)
{
    offset_ = offset;
    span_ = span;
    total_ = total;
}

void ProgressPrinter::Note(const std::string& line)
{
    if (quiet_) return;
    // A heading comes between two regions: the bar of the one before is complete.
    CompleteBar();
    EndLine();
    err_ << line << "\n";
}

void ProgressPrinter::EndLine()
{
    if (drawn_) err_ << "\n" << std::flush;
    drawn_ = false;
    SetInterruptLineOpen(false);
}

void ProgressPrinter::OnAlert(const std::string& text, const std::string& caption)
{
    // The port that would not open: romlift-cli names the device and the reason itself.
    if (caption == CSerialComm::OPEN_ERROR_CAPTION) return;
    EndLine();
    err_ << caption << ": " << text << "\n";
}

void ProgressPrinter::OnProgress(LoaderPhase which, uint32_t, const std::string& text)
{
    // What the connect agreed about the line: a line of its own, not a bar.
    if (which == LoaderPhase::Connect) {
        if (!text.empty()) Note(text);
        return;
    }
    if (quiet_ || text.empty()) return;
    std::string line = text;
    if (line.back() == '\n') line.pop_back();
    char phase[16] = {};
    int percent = 0;
    const bool parsed = std::sscanf(line.c_str(), "%15s %d", phase, &percent) == 2;
    // Each text once per phase: a load's closing "Load 100% complete" comes after the region
    // checksum's progress, and its last block showed it already.
    std::string& shown = lastOfPhase_[parsed ? phase : ""];
    if (text == shown) return;
    shown = text;
    if (!terminal_) {
        err_ << line << "\n";
        if (parsed) NoteForInterrupt(phase, offset_ + (span_ * std::min(percent, 100) + 99) / 100);
        return;
    }
    if (parsed) DrawBar(phase, static_cast<uint32_t>(percent));
}

void ProgressPrinter::DrawBar(const std::string& phase, uint32_t percent)
{
    if (phase != phase_) {
        // A new phase begins only when the one before it succeeded.
        CompleteBar();
        EndLine();
        phase_ = phase;
        phaseStarted_ = std::chrono::steady_clock::now();
    }
    percent_ = std::min<uint32_t>(percent, 100);
    Redraw(offset_ + (span_ * percent_ + 99) / 100);
}

void ProgressPrinter::Redraw(uint64_t done)
{
    ProgressState st;
    st.phase = phase_;
    st.done = done;
    st.total = total_;
    st.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStarted_).count();
    st.estimate = phase_ != "Erase";
    st.lineBytes = phase_ == "Load" ? lineBytes_ : 0;
    const size_t width = fixedWidth_ ? fixedWidth_ : TerminalColumns(STDERR_FILENO);
    err_ << "\r" << FormatProgressLine(st, width) << "\x1b[K" << std::flush;
    drawn_ = true;
    shownDone_ = done;
    SetInterruptLineOpen(true);
    NoteForInterrupt(phase_, done);
}

void ProgressPrinter::NoteForInterrupt(const std::string& phase, uint64_t done)
{
    const uint32_t overall =
        total_ ? static_cast<uint32_t>(std::min(done, total_) * 100 / total_) : 0;
    std::string lower = phase;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SetInterruptProgress(lower + " at " + std::to_string(overall) + "%: " + std::to_string(done) +
                         " of " + std::to_string(total_) + " bytes done");
}

void ProgressPrinter::CompleteBar()
{
    if (drawn_ && terminal_ && !quiet_ && shownDone_ != offset_ + span_) Redraw(offset_ + span_);
}

void ProgressPrinter::Finish(bool succeeded)
{
    if (succeeded) CompleteBar();
    EndLine();
}

size_t TerminalColumns(int fd)
{
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long n = std::strtol(columns, nullptr, 10);
        if (n > 0 && n < 10000) return static_cast<size_t>(n);
    }
    return 80;
}

}  // namespace romlift
