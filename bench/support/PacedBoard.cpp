#include "bench/support/PacedBoard.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace bench {

pid_t startPacedBoard(const std::string& boardsim, const std::string& link,
                      const std::string& flashFile)
{
    std::vector<std::string> args = {boardsim, "--paced", "--link", link};
    if (!flashFile.empty()) args.insert(args.end(), {"--flash", flashFile});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    // The link appears once the board is set up.
    for (int i = 0; i < 1000; ++i) {
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0) return pid;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        usleep(10000);
    }
    stopBoard(pid);
    return -1;
}

void stopBoard(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace bench
