// benchmate-cli (or any program) run as a process of its own in a directory: either on a
// pseudo-terminal, as a tester at a terminal meets it (its input, output and errors all on the
// terminal, which the test reads and types into), or without one (input from /dev/null,
// output and errors each through a pipe).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CliProcess {
public:
    CliProcess(const std::string& executable, const std::vector<std::string>& args,
               const std::string& directory, bool terminal);
    ~CliProcess();  // ends the process if it still runs
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads until the output holds text after what earlier waits consumed; false when the
    // process ended or timeoutMs passed first.
    bool WaitFor(const std::string& text, int timeoutMs = 20000);
    // Types text at the terminal (a "\x03" there is Ctrl-C).
    void Type(const std::string& text);
    // Reads the rest and waits for the end: the exit status, 128 + the signal that ended the
    // process, or -1 when it did not end within timeoutMs.
    int Finish(int timeoutMs = 60000);

    // Everything the process printed (on a terminal, output and errors together).
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

private:
    // Reads what is there within timeoutMs; false when no descriptor is left open.
    bool Pump(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;  // the terminal's master side, or the output pipe
    int errFd_ = -1;  // the error pipe (no terminal)
    std::string out_;
    std::string err_;
    size_t seen_ = 0;
};
