// testboard, the simulated board under test, as a child process of a test: on a
// pseudo-terminal in a fresh folder, answering by the given script, its standard error in a
// file there; stopped when the object goes.
#pragma once

#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace testsupport {

class TestBoardProcess {
public:
    // args: testboard's options after --link and --script (--verbose: a line per command).
    TestBoardProcess(const std::string& executable, const std::string& script,
                     const std::vector<std::string>& args = {});
    ~TestBoardProcess();
    TestBoardProcess(const TestBoardProcess&) = delete;
    TestBoardProcess& operator=(const TestBoardProcess&) = delete;

    // The link to the board's terminal; exists once the board is ready (waits up to 5 s).
    const std::string& Link() const { return link_; }
    bool Ready() const;
    std::string Errors() const;  // what it wrote to its standard error
    // The board goes away at once (SIGKILL), as a board pulled off the line.
    void Kill();

private:
    TempFolder dir_;
    std::string link_;
    ChildProcess child_;
};

}  // namespace testsupport
