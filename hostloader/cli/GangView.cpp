#include "hostloader/cli/GangView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "hostloader/cli/ProgressLine.h"
#include "hostloader/cli/ProgressPrinter.h"

namespace romlift {

std::string FormatBoardRow(const std::string& port, const BoardSnapshot& b, size_t portWidth)
{
    std::string row = port;
    row.resize(std::max(portWidth, port.size()), ' ');
    if (b.finished) {
        row += b.ok ? "  OK" : "  failed: " + b.status;
        return row;
    }
    char text[160];
    std::snprintf(text, sizeof text, "  %-7s %3u%%", b.phase.c_str(), b.percent);
    row += text;
    if (b.phase == "Load" || b.phase == "Verify" || b.phase == "Erase") {
        std::snprintf(text, sizeof text, "  %llu/%llu bytes",
                      static_cast<unsigned long long>(b.done),
                      static_cast<unsigned long long>(b.total));
        row += text;
    }
    // An erase goes at the flash's speed, not the line's: only transfers get a rate.
    if ((b.phase == "Load" || b.phase == "Verify") && b.phaseSeconds >= 1.0)
        row += "  " + FormatRate(static_cast<double>(b.done) / b.phaseSeconds);
    row += "  " + FormatDuration(b.seconds);
    return row;
}

namespace {

// Whether the terminal on fd is known to have fewer rows than `rows`.
bool TooFewRows(int fd, size_t rows)
{
    winsize ws{};
    return ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_row < rows;
}

}  // namespace

GangView::GangView(std::ostream& err, bool terminal, bool quiet, std::vector<std::string> ports)
    // Rows redrawn in place must all be on the screen: more boards than it has rows get
    // plain lines.
    : err_(err), terminal_(terminal && !TooFewRows(STDERR_FILENO, ports.size() + 1)), quiet_(quiet),
      ports_(std::move(ports)), lastProgress_(ports_.size()), lastFinished_(ports_.size(), false)
{
    for (const std::string& p : ports_) portWidth_ = std::max(portWidth_, p.size());
}

void GangView::Update(const std::vector<BoardSnapshot>& boards)
{
    if (quiet_) return;
    std::string out;
    if (terminal_) {
        const size_t width = fixedWidth_ ? fixedWidth_ : TerminalColumns(STDERR_FILENO);
        // Back to the first board's row, then every row anew.
        if (drawn_) out += "\x1b[" + std::to_string(ports_.size()) + "A";
        for (size_t i = 0; i < ports_.size(); ++i) {
            std::string row = FormatBoardRow(ports_[i], boards[i], portWidth_);
            if (width > 1 && row.size() > width - 1) row.resize(width - 1);
            out += "\r" + row + "\x1b[K\n";
        }
        drawn_ = true;
    } else {
        for (size_t i = 0; i < ports_.size(); ++i) {
            const BoardSnapshot& b = boards[i];
            if (lastFinished_[i]) continue;
            if (!b.progressText.empty() && b.progressText != lastProgress_[i])
                out += ports_[i] + ": " + b.progressText + "\n";
            if (b.finished) out += ports_[i] + (b.ok ? ": OK" : ": failed: " + b.status) + "\n";
            lastProgress_[i] = b.progressText;
            lastFinished_[i] = b.finished;
        }
    }
    if (!out.empty()) err_ << out << std::flush;
}

}  // namespace romlift
