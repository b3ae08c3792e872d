// The debugger session that sim/boardsim/README.md prints, played as it says: boardsim with
// its core held, gdb-multiarch typed into on a terminal of its own (each "(gdb) " line of the
// transcript in turn), romlift-cli reading SRAM from a third side after the first stop. What
// gdb shows must be the README's transcript, line for line; only the debugger port and the
// folder the session runs in differ from the printed ones.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/boardsim/gdb/tests/GdbProcesses.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The README's section "### A session": its first code block (the board's command line), the
// romlift-cli command of its prose, and its second code block (the transcript).
struct Session {
    std::string boardCommand;
    std::string readCommand;
    std::string transcript;
};

Session ReadSession(const std::string& readme)
{
    Session s;
    const std::string text = ReadText(readme);
    const size_t section = text.find("### A session");
    if (section == std::string::npos) return s;
    auto block = [&](size_t from, size_t* end) {
        const size_t open = text.find("```\n", from);
        if (open == std::string::npos) return std::string();
        const size_t close = text.find("```\n", open + 4);
        *end = close + 4;
        return text.substr(open + 4, close - open - 4);
    };
    size_t end = section;
    s.boardCommand = block(end, &end);
    const size_t read = text.find("`romlift-cli ", end);
    if (read != std::string::npos)
        s.readCommand = text.substr(read + 1, text.find('`', read + 1) - read - 1);
    s.transcript = block(end, &end);
    return s;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// gdb-multiarch on a pseudo-terminal, as a user types into it.
class TypedGdb {
public:
    explicit TypedGdb(const std::string& folder)
    {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("TERM", "dumb", 1);
            // Settings of the terminal, not of the session: they print nothing.
            execlp(GDB_MULTIARCH, GDB_MULTIARCH, "-q", "-nx", "-iex", "set editing off", "-iex",
                   "set pagination off", "-iex", "set width 0", "-iex", "set height 0",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TypedGdb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // Reads until the next prompt (true) or until gdb ends (false); at most timeoutMs.
    bool UntilPrompt(int timeoutMs = 30000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!EndsWithPrompt()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r') shown_ += buf[i];
        }
        return true;
    }
    void Type(const std::string& line)
    {
        const std::string text = line + "\n";
        (void)::write(fd_, text.data(), text.size());
        // What the terminal echoes is part of what is shown: it comes back with the output.
        promptSeen_ = shown_.size();
    }
    // Reads what gdb shows until it ends.
    std::string Rest(int timeoutMs = 10000)
    {
        UntilPrompt(timeoutMs);
        return shown_;
    }
    const std::string& Shown() const { return shown_; }
    int Wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool EndsWithPrompt() const
    {
        return shown_.size() > promptSeen_ && shown_.size() >= 6 &&
               shown_.compare(shown_.size() - 6, 6, "(gdb) ") == 0;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string shown_;
    size_t promptSeen_ = 0;
};

TEST(ReadmeSession, PlaysOutAsPrinted)
{
    const Session session = ReadSession(BOARDTOOLS_SOURCE_DIR "/sim/boardsim/README.md");
    ASSERT_FALSE(session.transcript.empty()) << "no session in the README";
    // The board and the read as the README names them, on this test's link and port.
    const std::vector<std::string> board = Words(session.boardCommand);
    ASSERT_EQ(board, (std::vector<std::string>{"boardsim", "--link", "/tmp/com1", "--gdb", "3333",
                                               "--gdb-wait"}));
    std::vector<std::string> read = Words(session.readCommand);
    ASSERT_GE(read.size(), 3u) << session.readCommand;
    ASSERT_EQ(read[0], "romlift-cli");
    ASSERT_EQ(read[1], "--port");
    ASSERT_EQ(read[2], "/tmp/com1");

    TempFolder dir;
    BoardsimProcess sim(dir, {"--gdb", "0", "--gdb-wait"});
    const int port = debuggerPort(sim);
    ASSERT_GT(port, 0) << sim.errors();
    // The folder gdb runs in stands for the top of a checkout: the build in build/, the
    // sources beside it.
    const std::string top = dir.File("checkout");
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    for (const char* source : {"firmware", "protocol"})
        ASSERT_EQ(symlink((std::string(BOARDTOOLS_SOURCE_DIR) + "/" + source).c_str(),
                          (top + "/" + source).c_str()),
                  0);
    ASSERT_EQ(symlink(BOARDTOOLS_BUILD_DIR, (top + "/build").c_str()), 0);

    TypedGdb gdb(top);
    ASSERT_TRUE(gdb.UntilPrompt()) << gdb.Shown();
    const std::string printed = "(gdb) ";
    ChildProcess reader;
    int stops = 0;
    std::istringstream lines(session.transcript);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(printed, 0) != 0) continue;
        const std::string command = line.substr(printed.size());
        // After the first stop at the decoder, romlift-cli reads from a third terminal.
        if (command == "continue" && stops++ == 1) {
            read[0] = ROMLIFT_CLI_PROGRAM;
            read[2] = sim.link();
            read.back() = dir.File(read.back());  // the output file, in the test's folder
            ChildSetup setup;
            setup.err = dir.File("romlift.err");
            reader = ChildProcess(read, setup);
        }
        // Before gdb lets go of the core, the read frame it holds has outlived romlift-cli's
        // answer time-out, as in the README.
        if (command.rfind("delete", 0) == 0 && reader.Started()) {
            EXPECT_EQ(reader.Wait().code, 1);
            const std::string said = ReadText(dir.File("romlift.err"));
            EXPECT_NE(said.find("romlift-cli: Target Not Responding !"), std::string::npos) << said;
        }
        gdb.Type(Replace(command, ":3333", ":" + std::to_string(port)));
        if (command == "quit") break;
        ASSERT_TRUE(gdb.UntilPrompt()) << "no prompt after " << command << ":\n" << gdb.Shown();
    }
    std::string shown = gdb.Rest();
    EXPECT_EQ(gdb.Wait(), 0);
    // What differs by nature: the port, and the folder the checkout is in.
    shown = Replace(shown, ":" + std::to_string(port), ":3333");
    shown = Replace(shown, std::string(BOARDTOOLS_BUILD_DIR) + "/", "/path/to/boardtools/build/");
    shown = Replace(shown, top + "/", "/path/to/boardtools/");
    // The transcript begins at the first prompt and ends with the quit.
    EXPECT_EQ(shown, session.transcript);

    // Let go, the agent finished the held frame and answers the next program.
    const ProgramRun again =
        RunProgram({ROMLIFT_CLI_PROGRAM, "--port", sim.link(), "--sram", "read", "--base",
                    "10000000", "--length", "16", dir.File("again.bin")});
    EXPECT_EQ(again.end.code, 0) << again.output;
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

}  // namespace
