// The shared child processes and temporary folders, on which every test that starts a program
// or leaves files relies: how a child's end is told, where its streams go, that a child that
// would run on is ended, and that a folder goes with everything in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

TEST(ChildProcess, TellsAnExitStatusFromASignal)
{
    const struct {
        const char* script;
        int code, signal, shellStatus;
    } cases[] = {
        {"exit 0", 0, 0, 0},
        {"exit 3", 3, 0, 3},
        {"kill -TERM $$", -1, SIGTERM, 128 + SIGTERM},
        {"kill -KILL $$", -1, SIGKILL, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess child({"sh", "-c", c.script});
        const ChildEnd end = child.Wait();
        EXPECT_EQ(end.code, c.code);
        EXPECT_EQ(end.signal, c.signal);
        EXPECT_EQ(end.ShellStatus(), c.shellStatus);
        EXPECT_FALSE(child.Running());
        EXPECT_EQ(child.Wait().code, c.code) << "the end is kept";
    }
    EXPECT_EQ(ChildProcess({"/no/such/program"}).Wait().code, 127);
    EXPECT_EQ(ChildProcess::Fork([] { return 7; }).Wait().code, 7);
}

TEST(ChildProcess, StreamsGoWhereTheSetUpSays)
{
    TempFolder dir;
    const std::string in = dir.WriteFile("in.txt", "input\n");
    ChildSetup files;
    files.in = in;
    files.out = dir.File("out.txt");
    files.err = dir.File("out.txt");
    files.environment = {"BOARDTOOLS_CHILD_TEST=set", "HOME"};
    ChildProcess({"sh", "-c", "cat; echo \"$BOARDTOOLS_CHILD_TEST ${HOME:-none}\" >&2"}, files)
        .Wait();
    EXPECT_EQ(dir.ReadFile("out.txt"), "input\nset none\n");

    files.appendOutput = true;
    ChildProcess({"sh", "-c", "echo more"}, files).Wait();
    EXPECT_EQ(dir.ReadFile("out.txt"), "input\nset none\nmore\n");

    ChildSetup pipe;
    pipe.capture = true;
    ChildProcess both({"sh", "-c", "echo out; echo err >&2"}, pipe);
    EXPECT_EQ(both.ReadAll(), "out\nerr\n");
    pipe.captureErrors = false;
    pipe.err = dir.File("err.txt");
    ChildProcess apart({"sh", "-c", "echo out; echo err >&2"}, pipe);
    EXPECT_EQ(apart.ReadAll(), "out\n");
    apart.Wait();
    EXPECT_EQ(dir.ReadFile("err.txt"), "err\n");

    ChildSetup refused;
    refused.prepare = [] { return false; };
    EXPECT_EQ(ChildProcess({"true"}, refused).Wait().code, 126);
}

TEST(ChildProcess, OnATerminalTheTestReadsAndTypesAsAPersonWould)
{
    TempFolder dir;
    ChildProcess child({"sh", "-c",
                        "test -t 0 && test -t 1 && test -t 2 && echo \"at a terminal in $(pwd)\";"
                        "read answer; echo \"got $answer\" >&2"},
                       CommandLineSetup(dir.Path(), true));
    ASSERT_TRUE(child.WaitForOutput("at a terminal in " + dir.Path() + "\r\n")) << child.Output();
    child.Type("yes\n");
    EXPECT_TRUE(child.WaitForOutput("got yes")) << child.Output();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_FALSE(child.WaitForOutput("got yes", std::chrono::milliseconds(50)))
        << "a text is found once";

    // Ctrl-C at the terminal reaches the program in front, as the shell reports it.
    ChildProcess interrupted({"sh", "-c", "echo ready; exec sleep 30"},
                             CommandLineSetup(dir.Path(), true));
    ASSERT_TRUE(interrupted.WaitForOutput("ready")) << interrupted.Output();
    interrupted.Type("\x03");
    EXPECT_EQ(interrupted.Finish(), 128 + SIGINT);
}

TEST(ChildProcess, WithoutATerminalOutputAndErrorsAreReadApart)
{
    TempFolder dir;
    ChildProcess child({"sh", "-c", "cat; echo \"out in $(pwd)\"; echo err >&2; exit 4"},
                       CommandLineSetup(dir.Path(), false));
    EXPECT_EQ(child.Finish(), 4);
    EXPECT_EQ(child.Output(), "out in " + dir.Path() + "\n") << "the input is empty";
    EXPECT_EQ(child.Errors(), "err\n");

    // The errors' end is not the output's.
    ChildProcess early({"sh", "-c", "echo err >&2; exec 2>&-; sleep 0.2; echo out"},
                       CommandLineSetup(dir.Path(), false));
    EXPECT_EQ(early.ReadAll(), "out\n");
    EXPECT_EQ(early.Errors(), "err\n");

    ChildSetup nowhere = CommandLineSetup("/no/such/folder", false);
    EXPECT_EQ(ChildProcess({"true"}, nowhere).Finish(), 126);
}

TEST(ChildProcess, FinishIsBoundedWhenTheChildRunsOnOrLeavesAProcessBehind)
{
    ChildProcess sleeper({"sleep", "30"}, CommandLineSetup("/", false));
    EXPECT_EQ(sleeper.Finish(std::chrono::milliseconds(100)), -1);
    EXPECT_TRUE(sleeper.Running());

    // The process it leaves holds the pipes open: what came is read, then the wait ends.
    const auto start = std::chrono::steady_clock::now();
    ChildProcess parent({"sh", "-c", "sleep 5 & echo left"}, CommandLineSetup("/", false));
    EXPECT_EQ(parent.Finish(), 0);
    EXPECT_EQ(parent.Output(), "left\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// The descriptors the test holds open.
std::set<std::string> OpenDescriptors()
{
    std::set<std::string> fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        fds.insert(e.path().filename().string());
    return fds;
}

TEST(ChildProcess, NoChildHoldsTheTestsEndOfAnotherOnesStreams)
{
    // A child that held them would keep another's pipe open past its end.
    const std::set<std::string> before = OpenDescriptors();
    ChildProcess onTerminal({"sleep", "30"}, CommandLineSetup("/", true));
    ChildProcess withPipes({"sleep", "30"}, CommandLineSetup("/", false));
    std::set<std::string> theirs;
    for (const std::string& fd : OpenDescriptors())
        if (!before.count(fd)) theirs.insert(fd);
    ASSERT_GE(theirs.size(), 3u) << "a terminal and two pipes";

    ChildProcess lister({"sh", "-c", "ls /proc/$$/fd"}, CommandLineSetup("/", false));
    ASSERT_EQ(lister.Finish(), 0) << lister.Errors();
    std::istringstream listed(lister.Output());
    for (std::string fd; listed >> fd;) EXPECT_EQ(theirs.count(fd), 0u) << "descriptor " << fd;
}

TEST(ChildProcess, TellsWhatTheChildUsed)
{
    const ChildEnd memory = ChildProcess::Fork([] {
                                std::vector<char> block(64 << 20, 1);
                                return block[12345] == 1 ? 0 : 1;
                            }).Wait();
    EXPECT_EQ(memory.code, 0);
    EXPECT_GE(memory.peakResidentKiB, 64 << 10);

    // A fifth of a second of its own CPU time, however busy the machine is.
    ChildProcess busy = ChildProcess::Fork([] {
        while (std::clock() < CLOCKS_PER_SEC / 5) {}
        return 0;
    });
    const std::optional<ChildEnd> end = busy.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(end);
    EXPECT_GE(end->cpuSeconds, 0.19);
}

TEST(ChildProcess, AChildThatRunsOnIsEnded)
{
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run =
        RunProgram({"sh", "-c", "echo started; exec sleep 30"}, std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.end.signal, SIGTERM);
    EXPECT_EQ(run.output, "started\n");

    pid_t pid;
    {
        ChildProcess sleeper({"sleep", "30"});
        pid = sleeper.Pid();
        ASSERT_TRUE(sleeper.Running());
        EXPECT_FALSE(sleeper.WaitFor(std::chrono::milliseconds(50)));
    }
    EXPECT_NE(kill(pid, 0), 0) << "the child is gone with its object";

    ChildProcess stopped({"sleep", "30"});
    stopped.Signal(SIGSTOP);
    EXPECT_EQ(stopped.Stop(SIGTERM).signal, SIGTERM) << "a stopped child is woken to end";
}

TEST(TempFolder, GoesWithItsContentsAndAWorkingFolderRestoresTheDirectory)
{
    const std::string before = std::filesystem::current_path().string();
    std::string path;
    {
        WorkingFolder dir("childtest");
        path = dir.Path();
        EXPECT_EQ(std::filesystem::current_path().string(), path);
        EXPECT_EQ(path.rfind("/tmp/childtest-", 0), 0u) << path;
        std::filesystem::create_directories(dir.File("a/b"));
        WriteText("a/b/c.txt", "deep");
        dir.WriteFile("x.bin", {0x01, 0xFF});
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "x.bin"}));
        EXPECT_EQ(ReadBytes(dir.File("x.bin")), (Bytes{0x01, 0xFF}));
        EXPECT_EQ(ReadBytes(dir.File("x.bin"), 1, 5), (Bytes{0xFF}));
        EXPECT_EQ(ReadBytes(dir.File("x.bin"), 2), Bytes{});
        EXPECT_EQ(ReadText(dir.File("none")), "");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::current_path().string(), before);

    {
        TempFolder kept("childtest");
        kept.Keep();
        path = kept.Path();
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << "a kept folder stays";
    std::filesystem::remove_all(path);
}

}  // namespace
