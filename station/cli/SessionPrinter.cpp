#include "station/cli/SessionPrinter.h"

#include "station/engine/TestList.h"

SessionPrinter::SessionPrinter(std::FILE* out, bool quiet, bool waitLine)
    : out_(out), quiet_(quiet), waitLine_(waitLine)
{}

std::string SessionPrinter::Prefix() const
{
    if (row_ < 0) return std::string();
    std::string prefix = "Row " + std::to_string(row_);
    prefix.resize(8, ' ');
    return prefix;
}

std::string SessionPrinter::Indent() const { return std::string(row_ < 0 ? 0 : 8, ' '); }

void SessionPrinter::Print(const std::string& prefix, const std::string& text)
{
    if (quiet_) return;
    ClearWaitLine();
    std::fprintf(out_, "%s%s\n", prefix.c_str(), text.c_str());
    std::fflush(out_);
}

void SessionPrinter::Status(const std::string& text) { Print(Prefix(), text); }
void SessionPrinter::Line(const std::string& text) { Print(Indent(), text); }

void SessionPrinter::OnStatus(const std::string& text) { Status(text); }

void SessionPrinter::OnWaitBegins(int row, WaitKind kind, const std::string& text, uint32_t limitMs)
{
    row_ = row;
    const char* what = kind == WaitKind::Reply       ? "waiting for the board's reply"
                       : kind == WaitKind::BatchFile ? "waiting for the batch file"
                       : kind == WaitKind::QuietLine ? "waiting for the line to fall quiet"
                                                     : "waiting for the results database";
    limitMs_ = limitMs;
    // Without a terminal to redraw on, the limit goes with the text.
    if (!waitLine_) {
        Status(text + " (" + what + ", at most " + std::to_string(limitMs / 1000) + " s)");
        return;
    }
    Status(text);
    waiting_ = true;
    waitWhat_ =
        (row < 0 ? std::string("Records") : std::string(kTestList[row].name)) + ": " + what + ", ";
    shownSeconds_ = -1;
    waitStart_ = std::chrono::steady_clock::now();
    Tick();
}

void SessionPrinter::Tick(bool stopping)
{
    if (quiet_ || !waitLine_ || !waiting_) return;
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - waitStart_)
                                .count();
    if (seconds == shownSeconds_ && stopping == shownStopping_) return;
    shownSeconds_ = seconds;
    shownStopping_ = stopping;
    // Redrawn in place: carriage return, the line, the rest of the old one erased.
    std::fprintf(out_, "\r%s%s%lld s of %u s (%s)\033[K", Indent().c_str(), waitWhat_.c_str(),
                 static_cast<long long>(seconds), limitMs_ / 1000,
                 stopping ? "stopping the wait" : "Ctrl-C stops the wait");
    std::fflush(out_);
    lineShown_ = true;
}

void SessionPrinter::OnWaitEnds(int)
{
    ClearWaitLine();
    waiting_ = false;
}

void SessionPrinter::ClearWaitLine()
{
    if (!lineShown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    lineShown_ = false;
}
