// The shared child processes and temporary folders, on which every test that starts a program
// or leaves files relies: how a child's end is told, where its streams go, that a child that
// would run on is ended, and that a folder goes with everything in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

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
}

}  // namespace
