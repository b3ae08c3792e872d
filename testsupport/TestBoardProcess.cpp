#include "testsupport/TestBoardProcess.h"

#include <unistd.h>

#include <chrono>
#include <csignal>

#include "testsupport/Files.h"
#include "testsupport/Wait.h"

namespace testsupport {

TestBoardProcess::TestBoardProcess(const std::string& executable, const std::string& script,
                                   const std::vector<std::string>& args)
    : dir_("station-testboard"), link_(dir_.File("board"))
{
    std::vector<std::string> argv = {executable, "--link", link_, "--script",
                                     dir_.WriteFile("script", script)};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSetup setup;
    setup.err = dir_.File("stderr.txt");
    child_ = ChildProcess(argv, setup);
    WaitUntil([this] { return Ready() || !child_.Running(); }, std::chrono::seconds(5));
}

TestBoardProcess::~TestBoardProcess() { child_.Stop(SIGTERM); }

bool TestBoardProcess::Ready() const { return access(link_.c_str(), F_OK) == 0; }

std::string TestBoardProcess::Errors() const { return ReadText(dir_.File("stderr.txt")); }

void TestBoardProcess::Kill() { child_.Stop(SIGKILL); }

}  // namespace testsupport
