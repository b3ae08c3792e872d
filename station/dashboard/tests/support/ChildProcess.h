// A program run as a child in a process group of its own, its standard output read line by
// line as it comes (with a deadline), stopped with its whole group at the end: a server, the
// browser driver and the browsers it starts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts args[0] (a path, or a name looked up on PATH) in folder (empty: this one), its
    // standard error into errorFile (empty: this process's). False with *error.
    bool Start(const std::vector<std::string>& args, const std::string& folder,
               const std::string& errorFile, std::string* error);

    // The next line of its standard output, waiting until the deadline. False at the end of
    // its output or when the time is up.
    bool ReadLine(std::string* line, std::chrono::milliseconds timeout);

    // Waits for the program to end by itself; gives its exit status, or -1 when it did not
    // end in time (it is stopped then).
    int Wait(std::chrono::milliseconds timeout);

    // SIGTERM to the group, SIGKILL after a grace time; gives the exit status (-1: none).
    int Stop();
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

private:
    // Waits until the child has ended or the time is up; true when it has ended.
    bool AwaitEnd(int timeoutMs);
    int Reap(bool* ended);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// The program's path: name itself when it holds a '/', else the first match on PATH; empty
// when there is none.
std::string FindProgram(const std::string& name);
