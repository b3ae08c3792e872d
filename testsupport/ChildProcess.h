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
    // In the child: "NAME=value" sets a variable, "NAME" removes it.
    std::vector<std::string> environment;
    // Run in the child before its program or function; false ends the child with status 126.
    std::function<bool()> prepare;
};

// How a child ended.
struct ChildEnd {
    int code = -1;   // its exit status; -1 when a signal ended it or it never started
    int signal = 0;  // the signal that ended it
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

    // With capture: appends what the child writes within timeoutMs (-1: no limit) to
    // Output(); false once the output has ended or nothing came in time.
    bool ReadSome(int timeoutMs);
    bool OutputOpen() const { return out_ >= 0; }
    // Reads to the end of the output.
    const std::string& ReadAll();
    const std::string& Output() const { return output_; }
    // Closes the test's end of the pipe: the child's next write fails (SIGPIPE).
    void CloseOutput();

private:
    void Start(const std::function<void()>& run, const ChildSetup& setup);
    void Reaped(int status);
    void Release();

    pid_t pid_ = -1;
    bool ended_ = false;
    ChildEnd end_;
    int out_ = -1;
    std::string output_;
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
