#include "station/tests/support/TestBoardProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

TestBoardProcess::TestBoardProcess(const std::string& executable, const std::string& script)
{
    char tmpl[] = "/tmp/station-testboard-XXXXXX";
    dir_ = mkdtemp(tmpl);
    link_ = dir_ + "/board";
    const std::string scriptPath = dir_ + "/script";
    std::ofstream(scriptPath) << script;
    pid_ = fork();
    if (pid_ == 0) {
        execl(executable.c_str(), executable.c_str(), "--link", link_.c_str(), "--script",
              scriptPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && !Ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TestBoardProcess::~TestBoardProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::remove((dir_ + "/script").c_str());
    rmdir(dir_.c_str());
}

bool TestBoardProcess::Ready() const { return access(link_.c_str(), F_OK) == 0; }
