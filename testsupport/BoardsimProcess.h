// boardsim, the emulated board, as a child process of a test: the build's boardsim program
// with its link in a folder of the test and its standard error in a file there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

namespace testsupport {

class BoardsimProcess {
public:
    // Starts boardsim --link DIR/com1 with these arguments after it, its standard error in
    // DIR/stderr.txt, and waits (up to 5 s) for the link.
    explicit BoardsimProcess(const TempFolder& dir, std::vector<std::string> args = {});

    // The link exists and leads to a device.
    bool linked() const;
    const std::string& link() const { return link_; }
    pid_t pid() const { return pid_; }
    std::string errors() const;

    // Sends the signal (unless it has ended) and gives its exit status (-1: a signal ended it,
    // or it never started).
    int stop(int sig = SIGTERM);
    // Waits at most `limit` for it to end by itself: its exit status as stop() gives it, or
    // nothing while it runs.
    std::optional<int> ended(std::chrono::milliseconds limit);
    void freeze();  // the board stops answering (SIGSTOP)
    void thaw();    // and goes on where it was

    long residentKiB() const;  // resident memory
    // Idle over the next `window`: every thread of boardsim asleep in the kernel at its start
    // and end, and the CPU time they used within it under 6 % of it. A board that spins, or
    // polls on a short clock, is never idle.
    bool idleOver(std::chrono::milliseconds window) const;

private:
    std::string link_;
    std::string stderr_;
    ChildProcess child_;
    pid_t pid_ = -1;
};

// boardsim run to its end with these arguments (ended after 10 s): its exit status and what
// it wrote to its output and error.
ProgramRun RunBoardsim(std::vector<std::string> args);

}  // namespace testsupport
