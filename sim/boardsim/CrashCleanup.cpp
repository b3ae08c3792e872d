#include "sim/boardsim/CrashCleanup.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace boardsim {

namespace crashcleanup {

namespace {

// Fixed storage: the handlers may only use what is async-signal-safe.
char linkPath[PATH_MAX];
char devicePath[PATH_MAX];
char flashPath[PATH_MAX];
const char* flashStart = nullptr;
size_t flashSize = 0;
alignas(16) char altStack[64 * 1024];

void copy(char* to, const std::string& from)
{
    if (from.size() >= PATH_MAX) return;
    std::memcpy(to, from.c_str(), from.size() + 1);
}

void say(const char* text)
{
    if (write(2, text, std::strlen(text)) < 0) {}
}

void removeLink()
{
    if (linkPath[0] == 0) return;
    char target[PATH_MAX];
    ssize_t n = readlink(linkPath, target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        if (std::strcmp(target, devicePath) == 0) unlink(linkPath);
    }
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    removeLink();
    const char* address = static_cast<const char*>(info->si_addr);
    if (sig == SIGBUS && flashStart && address >= flashStart && address < flashStart + flashSize) {
        say("boardsim: the flash file ");
        say(flashPath);
        say(" was cut short by another program; boardsim ends\n");
        _exit(1);
    }
    say("boardsim: ended by signal ");
    say(sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
    say("\n");
    // Ended by the signal itself, as without this handler.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void install()
{
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

void watchLink(const std::string& link, const std::string& device)
{
    copy(linkPath, link);
    copy(devicePath, device);
}

void watchFlashFile(const std::string& path, const void* start, size_t size)
{
    copy(flashPath, path);
    flashStart = static_cast<const char*>(start);
    flashSize = size;
}

void forget()
{
    linkPath[0] = 0;
    flashStart = nullptr;
}

}  // namespace crashcleanup

}  // namespace boardsim
