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

// Runs argv as a grandchild so that nothing is left to reap and nobody waits for it.
bool SpawnDetached(const std::vector<std::string>& args)
{
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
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
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How long a document's opener has to say that it found no program for it. Openers hand the
// document to the desktop and end at once; one that is still running by then runs the viewer
// itself and is left to it.
constexpr int OPENER_VERDICT_MS = 2000;

// Runs argv detached, as SpawnDetached does, but waits up to OPENER_VERDICT_MS for it: false
// when it could not be started or ended with a failure in that time.
bool RunForAVerdict(const std::vector<std::string>& args)
{
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setsid();
        pid_t opener = fork();
        if (opener < 0) _exit(1);
        if (opener == 0) {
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
        // The middle process judges the opener and ends; an opener still at work is adopted
        // by init, so nobody is left to reap.
        for (int waited = 0; waited < OPENER_VERDICT_MS; waited += 20) {
            int status = 0;
            const pid_t done = waitpid(opener, &status, WNOHANG);
            if (done == opener) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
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
        return RunForAVerdict({"xdg-open", Absolute(path)});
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
