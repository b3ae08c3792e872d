#include "testsupport/TestBoardProcess.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace testsupport {

TestBoardProcess::TestBoardProcess(const std::string& executable, const std::string& script)
    : dir_("station-testboard"), link_(dir_.File("board"))
{
    const std::string scriptPath = dir_.WriteFile("script", script);
    child_ = ChildProcess({executable, "--link", link_, "--script", scriptPath});
    for (int i = 0; i < 500 && !Ready() && child_.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TestBoardProcess::~TestBoardProcess() { child_.Stop(SIGTERM); }

bool TestBoardProcess::Ready() const { return access(link_.c_str(), F_OK) == 0; }

void TestBoardProcess::Kill() { child_.Stop(SIGKILL); }

}  // namespace testsupport
