#include "platform/Shell.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// In a forked child: argv with its standard streams on /dev/null; never returns.
[[noreturn]] void ExecQuietly(const std::vector<std::string>& args)
{
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// How long a document's opener has to say that it found no program for it. Openers hand the
// document to the desktop and end at once; one that is still running by then runs the viewer
// itself and is left to it.
constexpr int OPENER_VERDICT_MS = 2000;

// Runs argv as a grandchild in a session of its own, so that nothing is left to reap. The
// middle process waits up to verdictMs for it and ends with its exit status (0 when it is
// still running by then); this gives whether that was 0. verdictMs 0: nobody waits for it.
bool SpawnDetached(const std::vector<std::string>& args, int verdictMs = 0)
{
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setsid();
        pid_t program = fork();
        if (program < 0) _exit(1);
        if (program == 0) ExecQuietly(args);
        // A program still at work by then is adopted by init.
        for (int waited = 0; waited < verdictMs; waited += 20) {
            int status = 0;
            if (waitpid(program, &status, WNOHANG) == program)
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
            usleep(20 * 1000);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string base(cwd);
    std::string rel = path;
    if (rel.rfind("./", 0) == 0) rel = rel.substr(2);
    return base + "/" + rel;
}

class DesktopShell : public Shell {
public:
    bool OpenDocument(const std::string& path) override
    {
        // xdg-open says within a moment when the desktop has no program for the document.
        return SpawnDetached({"xdg-open", Absolute(path)}, OPENER_VERDICT_MS);
    }

    bool Start(const std::string& path) override
    {
        std::string full = Absolute(path);
        struct stat st {};
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
            return SpawnDetached({full});
        return OpenDocument(full);
    }
};

}  // namespace

Shell& SystemShell()
{
    static DesktopShell shell;
    return shell;
}

}  // namespace platform
