#include "bench/support/PacedBoard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

extern char** environ;

namespace bench {

pid_t startPacedBoard(const std::string& boardsim, const std::string& link,
                      const std::string& flashFile, const std::vector<std::string>& extra,
                      const std::string& log)
{
    std::vector<std::string> args = {boardsim, "--paced", "--link", link};
    if (!flashFile.empty()) args.insert(args.end(), {"--flash", flashFile});
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty())
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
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

unsigned long long lostBytes(const std::string& log)
{
    std::ifstream in(log);
    std::string line;
    unsigned long long lost = 0;
    while (std::getline(in, line))
        if (line.find("received bytes were lost") != std::string::npos)
            lost = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    return lost;
}

double stopBoard(pid_t pid)
{
    if (pid <= 0) return 0;
    kill(pid, SIGTERM);
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace bench
