// What romlift-cli shows while an operation runs, taken from the engine's progress text:
// on a terminal one redrawn bar per phase (erase, load, verify, read) with percentage, bytes and
// rate; otherwise the progress texts as plain lines. Nothing at all when quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "LoaderEvents.h"

namespace romlift {

class ProgressPrinter : public LoaderEvents {
public:
    ProgressPrinter(std::ostream& err, bool terminal, bool quiet);

    // The coming percentages count `span` bytes that follow `offset` bytes already done, of
    // `total` bytes in this phase (several regions of an image share one phase). A progress
    // text is shown when it changes: clear it between regions.
    void SetSpan(uint64_t offset, uint64_t span, uint64_t total);
    // A line of its own (a region heading), below any bar.
    void Note(const std::string& line);
    // Ends a bar that is still being redrawn.
    void EndLine();

    // LoaderEvents: the final status is romlift-cli's to print; alerts go out as one line.
    void OnStatus(const std::string&) override {}
    void OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text) override;
    void OnAlert(const std::string& text, const std::string& caption) override;

private:
    void DrawBar(const std::string& phase, uint32_t percent);

    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    bool drawn_ = false;
    std::string last_;
    std::string phase_;
    std::chrono::steady_clock::time_point phaseStarted_;
    uint64_t offset_ = 0, span_ = 0, total_ = 0;
};

}  // namespace romlift
