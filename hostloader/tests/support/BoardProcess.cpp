#include "hostloader/tests/support/BoardProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

std::string BuildDir()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/..";
}

std::vector<uint8_t> ReadBytes(const std::string& path, size_t offset, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (offset >= all.size()) return {};
    return std::vector<uint8_t>(all.begin() + static_cast<long>(offset),
                                all.begin() +
                                    static_cast<long>(std::min(all.size(), offset + count)));
}

Boardsim::Boardsim(const std::string& dir, std::vector<std::string> extraArgs)
    : link(dir + "/uart"), flash(dir + "/flash.img"), sram(dir + "/sram.img")
{
    const std::string exe = BuildDir() + "/sim/boardsim/boardsim";
    std::vector<std::string> args = {exe, "--link", link, "--flash", flash, "--sram-dump", sram};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 100 && pid_ > 0 && access(link.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Boardsim::~Boardsim() { Stop(); }

bool Boardsim::Running() const { return pid_ > 0 && access(link.c_str(), F_OK) == 0; }
// Never with pid_ at -1 (stopped already): kill(-1, ...) would signal every process there is,
// and a SIGCONT would let another test's frozen board go on answering.
void Boardsim::Freeze()
{
    if (pid_ > 0) kill(pid_, SIGSTOP);
}
void Boardsim::Thaw()
{
    if (pid_ > 0) kill(pid_, SIGCONT);
}

void Boardsim::Stop()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
