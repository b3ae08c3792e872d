#include "ProgressPrinter.h"

#include <cstdio>


namespace romlift {

ProgressPrinter::ProgressPrinter(std::ostream& err, bool terminal, bool quiet)
    : err_(err), terminal_(terminal), quiet_(quiet)
{
}

void ProgressPrinter::SetSpan(uint64_t offset, uint64_t span, uint64_t total)
{
    offset_ = offset;
    span_ = span;
    total_ = total;
}

void ProgressPrinter::Note(const std::string& line)
{
    if (quiet_) return;
    EndLine();
    err_ << line << "\n";
}

void ProgressPrinter::EndLine()
{
    if (drawn_) err_ << "\n" << std::flush;
    drawn_ = false;
}

void ProgressPrinter::OnAlert(const std::string& text, const std::string& caption)
{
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
    if (quiet_ || text == last_) return;
    // An emptied text (a new region) lets the next one show even if it repeats the last.
    last_ = text;
    if (text.empty()) return;
    std::string line = text;
    if (line.back() == '\n') line.pop_back();
    if (!terminal_) {
        err_ << line << "\n";
        return;
    }
    char phase[16] = {};
    int percent = 0;
    if (std::sscanf(line.c_str(), "%15s %d", phase, &percent) != 2) return;
    DrawBar(phase, static_cast<uint32_t>(percent));
}

void ProgressPrinter::DrawBar(const std::string& phase, uint32_t percent)
{
    const auto now = std::chrono::steady_clock::now();
    if (phase != phase_) {
        EndLine();
        phase_ = phase;
        phaseStarted_ = now;
    }
    const uint64_t done = offset_ + span_ * percent / 100;
    const uint32_t overall = total_ ? static_cast<uint32_t>(done * 100 / total_) : percent;
    const double seconds = std::chrono::duration<double>(now - phaseStarted_).count();
    std::string bar(overall / 4, '#');
    bar.resize(25, '.');
    char text[160];
    std::snprintf(text, sizeof text, "\r%-6s [%s] %3u%%  %llu/%llu bytes  %.1f KiB/s   ",
                  phase.c_str(), bar.c_str(), overall, static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total_),
                  seconds > 0 ? done / 1024.0 / seconds : 0.0);
    err_ << text << std::flush;
    drawn_ = true;
}

}  // namespace romlift
