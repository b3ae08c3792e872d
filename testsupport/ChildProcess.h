// A program, or a function of the test, run as a child process; a child still running when
// its object goes is killed (SIGKILL) and waited for. Signals go to this child only, and only
// while it runs: never kill(-1, ...), which would reach every process there is.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How a child is started. Files named here are opened in the child: `in` for reading, `out`
// and `err` written from the start (appended with appendOutput); `err` may name the same file
// as `out`. Empty: the test's own stream.
struct ChildSetup {
    std::string in, out, err;
    bool appendOutput = false;
    // Standard output into a pipe that ReadSome()/ReadAll() read, and standard error with it
    // unless captureErrors is false.
    bool capture = false;
    bool captureErrors = true;
    // With capture: standard error into a pipe of its own, read beside the output (Errors()).
    bool errorsApart = false;
    // Input, output and errors on a pseudo-terminal, the child's controlling terminal, as a
    // person at a terminal meets the program: the test reads it as the output and types into
    // it (Type); the stream settings above do not apply.
    bool terminal = false;
    // The child's working directory; empty: the test's.
    std::string directory;
    // In the child: "NAME=value" sets a variable, "NAME" removes it.
    std::vector<std::string> environment;
    // Run in the child before its program or function; false ends the child with status 126.
    std::function<bool()> prepare;
};

// A command-line program in `directory` as a tester meets it: on a terminal, or (false) with
// its input empty and its output and errors each through a pipe of its own.
ChildSetup CommandLineSetup(const std::string& directory, bool terminal);

// How a child ended.
struct ChildEnd {
    int code = -1;   // its exit status; -1 when a signal ended it or it never started
    int signal = 0;  // the signal that ended it
    // What it used, with the children it waited for: user and system CPU time, and the peak
    // of its resident memory.
    double cpuSeconds = 0;
    long peakResidentKiB = 0;
    // As a shell reports it: the exit status, or 128 + the signal.
    int ShellStatus() const { return signal ? 128 + signal : code; }
};

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts args[0], a path or a name looked up on PATH, with these arguments.
    explicit ChildProcess(const std::vector<std::string>& args, const ChildSetup& setup = {});
    // Runs body in a forked copy of the test; what it returns is the child's exit status.
    static ChildProcess Fork(const std::function<int()>& body, const ChildSetup& setup = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    bool Started() const { return pid_ > 0 || ended_; }
    pid_t Pid() const { return pid_; }
    // Not ended yet (a child that has ended is waited for).
    bool Running();
    void Signal(int sig);
    // Waits for the end (once ended, gives the same again).
    ChildEnd Wait();
    // Waits at most `limit`; nothing when it still runs then.
    std::optional<ChildEnd> WaitFor(std::chrono::milliseconds limit);
    // Sends sig (with SIGCONT, should it be stopped) and waits for the end.
    ChildEnd Stop(int sig = SIGTERM);

    // With capture or a terminal: appends what the child writes within timeoutMs (-1: no
    // limit) to Output() (and Errors()); false once every stream has ended, or when nothing
    // came in time.
    bool ReadSome(int timeoutMs);
    // A stream the test reads is still open.
    bool OutputOpen() const { return out_ >= 0 || err_ >= 0; }
    // Reads to the end of the output.
    const std::string& ReadAll();
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }
    // Reads until the output holds text after what earlier waits found; false when the output
    // ended or `limit` passed first.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Types text at the terminal ("\x03" there is Ctrl-C).
    void Type(const std::string& text);
    // Reads on while waiting for the end: the status as a shell reports it, or -1 when the
    // child did not end within `limit`. What a process the child left running still holds
    // open is read for at most two seconds more.
    int Finish(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Closes the test's end of the pipes: the child's next write fails (SIGPIPE).
    void CloseOutput();

private:
    void Start(const std::function<void()>& run, const ChildSetup& setup);
    void Reaped(const ChildEnd& end);
    void Release();

    pid_t pid_ = -1;
    bool ended_ = false;
    ChildEnd end_;
    int out_ = -1;  // the output pipe, or the terminal
    int err_ = -1;  // the errors' own pipe
    bool terminal_ = false;
    std::string output_, errors_;
    size_t found_ = 0;  // where the last WaitForOutput found its text ended
};

// Runs a program to its end with its output and error captured together and its input empty;
// one still running after `limit` is ended with SIGTERM.
struct ProgramRun {
    ChildEnd end;
    std::string output;
};
ProgramRun RunProgram(const std::vector<std::string>& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace testsupport
