// What a loader engine reports while it works, to whoever drives it: the window (through its
// worker thread's relay), romlift-cli's terminal printer, or a row of a many-boards table. The
// engine calls these on the thread it runs on; an implementation that shows them elsewhere
// passes them on itself.
#pragma once

#include <cstdint>
#include <string>

namespace romlift {

// The operation a progress report belongs to.
enum class LoaderPhase { Connect, Erase, Load, Verify, Read };

class LoaderEvents {
public:
    virtual ~LoaderEvents() = default;
    // The status line has a new text.
    virtual void OnStatus(const std::string& text) = 0;
    // Progress of the running phase: 0..100 and its text (e.g. "Load 42% complete\n").
    virtual void OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text) = 0;
    // A message the user must see before carrying on (the port that would not open).
    virtual void OnAlert(const std::string& text, const std::string& caption) = 0;
    // Bytes that went over the line (both ways) in the running operation so far, reported
    // with its progress: a load that leaves out what the board holds moves fewer than the
    // image's.
    virtual void OnLineBytes(uint64_t bytes) { (void)bytes; }
};

}  // namespace romlift
