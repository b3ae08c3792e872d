// The simulated test board as a process of its own, on a pseudo-terminal in a fresh
// directory, answering by the given script; stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

class TestBoardProcess {
public:
    TestBoardProcess(const std::string& executable, const std::string& script);
    ~TestBoardProcess();
    TestBoardProcess(const TestBoardProcess&) = delete;
    TestBoardProcess& operator=(const TestBoardProcess&) = delete;

    // The link to the board's terminal; exists once the board is ready (waits up to 5 s).
    const std::string& Link() const { return link_; }
    bool Ready() const;

private:
    std::string dir_;
    std::string link_;
    pid_t pid_ = -1;
};
